// Players who play the first category level after level through the game's driver (the
// real game binary, headless), so the server holds sessions the game itself posted. Each
// player's skill and luck come from a seed: the same seed plays the same games.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { build } from './devserver.js';

const picture = 'CanvasGame(Clone)/Safe/Mask1/Image1';

// A small deterministic generator (mulberry32).
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

class Game {
  constructor(server, dataDir) {
    this.child = spawn(path.join(build, 'tavrin'), [
      '--headless', '--driver', '--data-dir', dataDir, '--assets', path.join(build, 'assets'),
      '--set', `content_base_url=${server}`, '--set', `tracking_base_url=${server}`,
      '--set', `geo_base_url=${server}`,
    ], { stdio: ['pipe', 'pipe', 'ignore'] });
    this.lines = readline.createInterface({ input: this.child.stdout })[Symbol.asyncIterator]();
  }
  async cmd(command) {
    this.child.stdin.write(JSON.stringify(command) + '\n');
    const { value, done } = await this.lines.next();
    if (done) throw new Error('the game ended during ' + JSON.stringify(command));
    const answer = JSON.parse(value);
    if (!answer.ok) throw new Error(`${JSON.stringify(command)}: ${answer.error}`);
    return answer;
  }
  advance(seconds) { return this.cmd({ cmd: 'advance', seconds }); }
  tap(path) { return this.cmd({ cmd: 'tap', path }); }
  async visible(path) { return (await this.cmd({ cmd: 'find', path })).visible === true; }
  async quit() {
    await this.cmd({ cmd: 'settle', timeout: 5 });  // the last update reaches the server
    this.child.stdin.write('{"cmd":"quit"}\n');
    await new Promise((resolve) => (this.child.exitCode !== null ? resolve() : this.child.once('exit', resolve)));
  }
  // Runs frames until a level is on screen with its places.
  async waitForLevel() {
    for (let i = 0; i < 50; ++i) {
      await this.cmd({ cmd: 'settle', timeout: 5 });
      await this.cmd({ cmd: 'step', frames: 2 });
      const found = await this.cmd({ cmd: 'find', path: picture });
      const places = (found.children || []).filter((n) => n === 'PointButton(Clone)').length;
      if (found.visible && places > 0 && !(await this.visible('LoadingScreen'))) return places;
    }
    throw new Error('no level came on screen');
  }
}

// One player: plays up to `levels` levels of the first category and stops at the first
// level lost. Returns what happened, level by level: {won, hints}.
export async function playOne(server, work, seed, levels = 3) {
  const rnd = random(seed);
  const skill = 0.55 + 0.45 * rnd();
  const dataDir = fs.mkdtempSync(path.join(work, 'player-'));
  const game = new Game(server, dataDir);
  const played = [];
  try {
    await game.cmd({ cmd: 'step', frames: 61 });
    await game.tap('CategoryScreen/Safe/Scroll View/Viewport/Content/1');
    for (let level = 0; level < levels; ++level) {
      const places = await game.waitForLevel();
      let hints = 0, missed = false;
      for (let k = 0; k < places; ++k) {
        await game.advance(2 + 10 * rnd() * (1 + k / places));
        // Some places of a level are much harder to see than others; a player who does not
        // see one may ask for a hint.
        const hard = ((k * 5 + level * 3 + 2) % places) / places;
        const sees = rnd() < skill + 0.45 - 0.75 * hard * hard;
        if (sees) {
          await game.tap(`${picture}/PointButton(Clone)${k ? `[${k}]` : ''}`);
        } else if (hints < 1 && rnd() < 0.5) {
          await game.tap('CanvasGame(Clone)/Safe/HintButton');  // reveals the first place still hidden
          ++hints;
          --k;  // this place may be the one revealed; try the same place again
        } else {
          missed = true;
        }
      }
      if (missed) {
        await game.advance(121);  // the clock runs out
        played.push({ won: false, hints });
        break;
      }
      await game.advance(2.5);
      // Every third victory may bring a plain video over the end-of-level screen.
      if ((await game.cmd({ cmd: 'ads' })).showing) await game.cmd({ cmd: 'ads', finish: 'finished' });
      played.push({ won: true, hints });
      if (level + 1 < levels) await game.tap('CanvasGameOver(Clone)/PopupVictory/NextButton');
    }
  } finally {
    await game.quit();
  }
  return played;
}

export async function playMany(server, work, count, firstSeed = 1, levels = 3) {
  const results = [];
  for (let i = 0; i < count; ++i) results.push(await playOne(server, work, firstSeed + i, levels));
  return results;
}
