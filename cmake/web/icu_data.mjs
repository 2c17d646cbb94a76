// The ICU data package inside libicudata.a's object (genccode's array in a WebAssembly object
// file), written out as a .dat file for icupkg: the first data segment that holds an ICU
// common-data header (its size, then the magic bytes 0xda 0x27).
//   node icu_data.mjs <icudt*_dat.o> <out.dat>
import fs from 'node:fs';

const [object, out] = process.argv.slice(2);
const b = fs.readFileSync(object);
let i = 8;
function leb() {
  let r = 0, s = 0;
  for (;;) {
    const x = b[i++];
    r += (x & 0x7f) * 2 ** s;
    s += 7;
    if (x < 0x80) return r;
  }
}
while (i < b.length) {
  const id = b[i++];
  const size = leb();
  const end = i + size;
  if (id === 11) {  // the data section
    for (let n = leb(); n > 0; --n) {
      if (leb() !== 0) break;        // an active segment of memory 0
      while (b[i] !== 0x0b) ++i;     // its offset expression
      ++i;
      const length = leb();
      const segment = b.subarray(i, i + length);
      i += length;
      for (let at = 0; at + 4 <= Math.min(segment.length, 64); at += 4) {
        if (segment[at + 2] === 0xda && segment[at + 3] === 0x27) {
          fs.writeFileSync(out, segment.subarray(at));
          process.exit(0);
        }
      }
    }
  }
  i = end;
}
console.error(`icu_data: no ICU data in ${object}`);
process.exit(1);
