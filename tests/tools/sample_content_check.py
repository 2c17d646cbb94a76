#!/usr/bin/env python3
"""Checks the built sample content as a player would meet it: enough levels and categories,
every level fair by the audit, difficulty rising along each category by the estimate,
mirrors rare, prices that keep the first two categories free and then rise by ten keys, and the photograph levels'
sources and licences beside them.

usage: sample_content_check.py LEVELGEN CONTENT_DIR
"""
import json
import os
import re
import subprocess
import sys

MIN_LEVELS = 200
MIN_CATEGORIES = 8
MIN_PHOTO_CATEGORIES = 2
# The estimate is written rounded to three decimals; the order was taken before rounding.
TOLERANCE = 0.0005


def lines(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert not text.endswith("\n"), f"{path} ends with a line feed (the game reads an empty line)"
    return [json.loads(line) for line in text.split("\n")]


def main():
    levelgen, content = sys.argv[1], sys.argv[2]
    failures = []

    def check(ok, message):
        if not ok:
            failures.append(message)

    categories = lines(os.path.join(content, "categories.txt"))
    levels = lines(os.path.join(content, "levels.txt"))
    records = {r["id"]: r for r in lines(os.path.join(content, "difficulty.txt"))}

    check(len(levels) >= MIN_LEVELS, f"{len(levels)} levels, fewer than {MIN_LEVELS}")
    check(len(categories) >= MIN_CATEGORIES, f"{len(categories)} categories, fewer than {MIN_CATEGORIES}")
    check([c["id"] for c in categories] == list(range(1, len(categories) + 1)), "category ids do not run 1, 2, 3...")
    check(categories[0]["price"] == 0, "the first category is not free")
    # The game's economy: the first two free, then ten keys more than the category before.
    prices = [c["price"] for c in categories]
    check(prices == [max(0, i - 1) * 10 for i in range(len(prices))], f"category prices: {prices}")
    check(len({l["id"] for l in levels}) == len(levels), "level ids repeat")
    for c in categories:
        check(os.path.isfile(os.path.join(content, "Banners", c["imageName"] + ".jpg")),
              f"no banner for category {c['imageName']}")

    by_category = {}
    for level in levels:
        by_category.setdefault(level["category_id"], []).append(level)
        for url in (level["url1"], level["url2"]):
            check(os.path.isfile(os.path.join(content, "pictures", url)), f"{level['name']}: no picture {url}")
    check(set(by_category) == {c["id"] for c in categories}, "a category without levels, or levels of no category")

    mirrored = 0
    for category_id, members in sorted(by_category.items()):
        estimates = []
        mirrors = 0
        for level in members:
            record = records.get(level["id"])
            if record is None or record["name"] != level["name"]:
                failures.append(f"{level['name']}: no difficulty record of the same id and name")
                continue
            check(len(record["places"]) == len(level["points"]), f"{level['name']}: the record's places differ")
            estimates.append(record["difficulty"])
            if any(p["edit"] in ("mirror", "mirrored") for p in record["places"]):
                mirrors += 1
        for k in range(1, len(estimates)):
            check(estimates[k] >= estimates[k - 1] - TOLERANCE,
                  f"category {category_id}: level {k + 1} is easier than level {k} "
                  f"({estimates[k]:.3f} after {estimates[k - 1]:.3f})")
        check(mirrors * 5 <= len(members), f"category {category_id}: {mirrors} of {len(members)} levels mirror")
        mirrored += mirrors
        if estimates:
            print(f"category {category_id}: {len(members)} levels, difficulty {estimates[0]:.3f} to "
                  f"{estimates[-1]:.3f}, {mirrors} with a mirror")
    check(mirrored * 5 <= len(levels), f"{mirrored} of {len(levels)} levels mirror, more than one in five")

    # The photograph categories: every level named in SOURCES.md, each package's licence there.
    sources_path = os.path.join(content, "SOURCES.md")
    check(os.path.isfile(sources_path), "no SOURCES.md for the photograph levels")
    if os.path.isfile(sources_path):
        with open(sources_path, encoding="utf-8") as f:
            sources = f.read()
        photo_levels = set(re.findall(r"^\| (\w+_\d+) \|", sources, re.M))
        packages = re.findall(r"^\| ([a-z0-9.+-]+) \| [^|]* \| ([^|]*) \| (licences/[^ |]+) \|", sources, re.M)
        check(len(packages) >= 1, "SOURCES.md names no package")
        for package, licence, path in packages:
            check(licence.strip() != "", f"SOURCES.md gives no licence for {package}")
            check(os.path.isfile(os.path.join(content, path)), f"no copyright file {path}")
        photo_categories = {l["category_id"] for l in levels if l["name"] in photo_levels}
        check(len(photo_categories) >= MIN_PHOTO_CATEGORIES,
              f"{len(photo_categories)} photograph categories, fewer than {MIN_PHOTO_CATEGORIES}")
        for category_id in photo_categories:
            for level in by_category[category_id]:
                check(level["name"] in photo_levels, f"{level['name']}: a photograph level missing from SOURCES.md")

    # The audit, as a designer runs it: every level fair.
    audit = subprocess.run([levelgen, "audit", "--content", content], capture_output=True, text=True)
    summary = audit.stdout.strip().splitlines()[-1] if audit.stdout.strip() else audit.stderr
    print(summary)
    check(audit.returncode == 0, "the audit found unfair levels:\n" + "\n".join(
        l for l in audit.stdout.splitlines() if "UNFAIR" in l))
    check(summary.startswith(f"{len(levels)} levels,") and f" {len(levels)} fair," in summary,
          f"the audit did not pass all {len(levels)} levels: {summary}")

    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
