#!/usr/bin/env python3
"""Makes the game's sample content: the drawn categories (the generator) and the photograph
categories (`make --photo` on the photographs listed in photos.txt), merged into one
catalogue with the levels of each category in play order, easiest first by the estimate.

usage: sample_content.py --levelgen PROGRAM --photos photos.txt --out DIR
                         [--seed N] [--categories N] [--levels N] [--jobs N]
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile

SHARE = "/usr/share"
# A category's display name is a translation term; these are its banner and level names.
PHOTO_CATEGORY_NAMES = ("nature", "scenery")


def fail(message):
    print("sample_content: " + message, file=sys.stderr)
    sys.exit(1)


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return [line for line in text.split("\n") if line]


def write_lines(path, lines):
    # The game's assets have no line feed after the last line; written then renamed.
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    os.replace(tmp, path)


def compact(obj):
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False)


def read_photo_list(path):
    entries = []
    for number, raw in enumerate(read_lines(path), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        fields = line.split()
        if len(fields) != 4:
            fail(f"{path}:{number}: expected category, package, file and crop, got {line!r}")
        category, package, file, crop = fields
        if category not in PHOTO_CATEGORY_NAMES:
            fail(f"{path}:{number}: unknown category {category!r}")
        if ".." in file.split("/"):
            fail(f"{path}:{number}: the file must stay under {SHARE}")
        entries.append({"category": category, "package": package, "file": file, "crop": crop})
    return entries


def package_version(package):
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
    except OSError:
        return ""
    return out.stdout.strip() if out.returncode == 0 else ""


def make_one(levelgen, work, index, entry, mirror, banner):
    out = os.path.join(work, str(index))
    command = [levelgen, "make", "--photo", os.path.join(SHARE, entry["file"]), "--out", out,
               "--name", f"p{index}", "--mirror", "auto" if mirror else "no"]
    if entry["crop"] != "full":
        command += ["--crop", entry["crop"]]
    if banner:
        command += ["--banner", banner]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        return index, out, (result.stderr.strip() or result.stdout.strip()).splitlines()[-1:]
    return index, out, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--levelgen", required=True)
    parser.add_argument("--photos", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--seed", default="1")
    parser.add_argument("--categories", type=int, default=6)
    parser.add_argument("--levels", type=int, default=26)
    parser.add_argument("--jobs", type=int, default=0)
    args = parser.parse_args()

    entries = read_photo_list(args.photos)
    missing = sorted({e["package"] for e in entries if not os.path.isfile(os.path.join(SHARE, e["file"]))})
    if missing:
        fail("photographs missing: install " + " ".join(missing) + " (scripts/install-deps.sh)")

    os.makedirs(args.out, exist_ok=True)
    jobs = args.jobs or max(1, min(3, len(os.sched_getaffinity(0))))
    work = tempfile.mkdtemp(prefix=".photo-", dir=args.out)
    try:
        # The drawn categories run beside the photographs (the generator uses one core).
        drawn = subprocess.Popen([args.levelgen, "--out", args.out, "--seed", args.seed,
                                  "--categories", str(args.categories), "--levels", str(args.levels)],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        banners = {}
        tasks = []
        seen = {}
        for index, entry in enumerate(entries):
            position = seen.get(entry["category"], 0)
            seen[entry["category"]] = position + 1
            # A mirror may come in one level in five of a category; elsewhere none is made.
            mirror = position % 5 == 4
            banner = None
            if entry["category"] not in banners:
                banner = os.path.join(work, entry["category"] + ".jpg")
                banners[entry["category"]] = banner
            tasks.append((index, entry, mirror, banner))
        made = {}
        refused = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs - 1)) as pool:
            futures = [pool.submit(make_one, args.levelgen, work, i, e, m, b) for i, e, m, b in tasks]
            for future in concurrent.futures.as_completed(futures):
                index, out, error = future.result()
                if error is not None:
                    e = entries[index]
                    refused.append(f"{e['file']} ({e['crop']}): {' '.join(error)}")
                else:
                    made[index] = out
        log, _ = drawn.communicate()
        sys.stdout.write(log)
        if drawn.returncode != 0:
            fail("the generator failed")
        if refused:
            fail("photographs that no longer give a fair level (take them out of photos.txt or "
                 "change their crop):\n  " + "\n  ".join(sorted(refused)))

        categories = read_lines(os.path.join(args.out, "categories.txt"))
        levels = read_lines(os.path.join(args.out, "levels.txt"))
        difficulty = read_lines(os.path.join(args.out, "difficulty.txt"))
        next_id = max(json.loads(line)["id"] for line in levels) + 1
        sources = []
        for name in PHOTO_CATEGORY_NAMES:
            picked = [i for i, _, _, _ in tasks if entries[i]["category"] == name]
            if not picked:
                continue
            category_id = len(categories) + 1
            # Prices go on as the drawn ones do: ten keys more than the category before.
            price = json.loads(categories[-1])["price"] + 10
            categories.append(compact({"id": category_id, "imageName": name, "price": price}))
            shutil.copyfile(banners[name], os.path.join(args.out, "Banners", name + ".jpg"))
            records = []
            for i in picked:
                level = json.loads(read_lines(os.path.join(made[i], "levels.txt"))[0])
                record = json.loads(read_lines(os.path.join(made[i], "difficulty.txt"))[0])
                records.append((record["difficulty"], i, level, record))
            records.sort(key=lambda r: (r[0], r[1]))
            for position, (_, i, level, record) in enumerate(records, 1):
                level_name = f"{name}_{position:02d}"
                for suffix in ("a", "b"):
                    shutil.move(os.path.join(made[i], "pictures", f"p{i}{suffix}.jpg"),
                                os.path.join(args.out, "pictures", f"{level_name}{suffix}.jpg"))
                level.update({"id": next_id, "category_id": category_id, "name": level_name,
                              "url1": level_name + "a.jpg", "url2": level_name + "b.jpg"})
                record.update({"id": next_id, "name": level_name})
                levels.append(compact(level))
                difficulty.append(compact(record))
                e = entries[i]
                sources.append((level_name, e["package"], e["file"], e["crop"], record["difficulty"]))
                next_id += 1
            print(f"{name}: {len(records)} levels from photographs, difficulty "
                  f"{records[0][0]:.2f} to {records[-1][0]:.2f}")

        write_sources(args.out, sources)
        write_lines(os.path.join(args.out, "categories.txt"), categories)
        write_lines(os.path.join(args.out, "levels.txt"), levels)
        write_lines(os.path.join(args.out, "difficulty.txt"), difficulty)
        print(f"sample content: {len(categories)} categories, {len(levels)} levels in {args.out}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def write_sources(out, sources):
    """SOURCES.md beside the catalogue: where each photograph level comes from, and the
    packages' copyright files (their licences) in licences/."""
    licences = os.path.join(out, "licences")
    os.makedirs(licences, exist_ok=True)
    packages = sorted({s[1] for s in sources})
    lines = ["# Sources of the photograph levels", "",
             "Every photograph level is made by `tavrin-levelgen make` from a photograph of a Debian",
             "package, or a part of one (crop: left, top, width, height as fractions). The packages'",
             "copyright files, with their licences, are in `licences/`.", "",
             "| package | version | licence | copyright file |", "| --- | --- | --- | --- |"]
    for package in packages:
        copyright_file = os.path.join(SHARE, "doc", package, "copyright")
        licence = ""
        if os.path.isfile(copyright_file):
            shutil.copyfile(copyright_file, os.path.join(licences, package + ".txt"))
            with open(copyright_file, encoding="utf-8", errors="replace") as f:
                found = [l.split(":", 1)[1].strip() for l in f if l.startswith("License:")]
            licence = ", ".join(sorted(set(found)))
        lines.append(f"| {package} | {package_version(package)} | {licence} | licences/{package}.txt |")
    lines += ["", "| level | package | photograph | crop | difficulty |", "| --- | --- | --- | --- | --- |"]
    for level_name, package, file, crop, estimate in sources:
        lines.append(f"| {level_name} | {package} | /usr/share/{file} | {crop} | {estimate:.3f} |")
    with open(os.path.join(out, "SOURCES.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
