// The peer face finder for bench_faces: the SSD MobileNet v1 detector of
// @vladmandic/face-api with its bundled model, on tfjs's WASM backend.
//   node find_faces.mjs LIST [RUNS]
// LIST holds one picture path a line (JPEG or PNG). For each picture one line
// of JSON goes to standard output: {"file", "ms", "boxes": [[x, y, w, h], ...]}
// where ms is the median of RUNS (default 1) timings of the detector on the
// decoded pixels (decoding in JavaScript is left out, to the peer's advantage).
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const here = dirname(fileURLToPath(import.meta.url));
const tf = require('@tensorflow/tfjs');
const wasm = require('@tensorflow/tfjs-backend-wasm');
const faceapi = require('@vladmandic/face-api/dist/face-api.node-wasm.js');
const jpeg = require('jpeg-js');
const { PNG } = require('pngjs');

function decode(path) {
  const bytes = readFileSync(path);
  if (bytes[0] === 0x89 && bytes[1] === 0x50) {
    const png = PNG.sync.read(bytes);
    return { width: png.width, height: png.height, rgba: png.data };
  }
  const j = jpeg.decode(bytes, { useTArray: true, formatAsRGBA: true, maxMemoryUsageInMB: 1024 });
  return { width: j.width, height: j.height, rgba: j.data };
}

function rgbTensor({ width, height, rgba }) {
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0, o = 0; i < rgba.length; i += 4, o += 3) {
    rgb[o] = rgba[i];
    rgb[o + 1] = rgba[i + 1];
    rgb[o + 2] = rgba[i + 2];
  }
  return tf.tensor3d(rgb, [height, width, 3], 'int32');
}

wasm.setWasmPaths(join(here, 'node_modules/@tensorflow/tfjs-backend-wasm/dist/'));
await tf.setBackend('wasm');
await tf.ready();
await faceapi.nets.ssdMobilenetv1.loadFromDisk(join(here, 'node_modules/@vladmandic/face-api/model'));
const options = new faceapi.SsdMobilenetv1Options({ minConfidence: 0.5, maxResults: 100 });

const files = readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean);
// One untimed run first: the backend compiles its kernels on first use.
if (files.length) {
  const t = rgbTensor(decode(files[0]));
  await faceapi.detectAllFaces(t, options);
  t.dispose();
}
const runs = Math.max(1, Number(process.argv[3] ?? 1));
for (const file of files) {
  const pixels = decode(file);
  const times = [];
  let found = [];
  for (let r = 0; r < runs; ++r) {
    const start = process.hrtime.bigint();
    const t = rgbTensor(pixels);
    found = await faceapi.detectAllFaces(t, options);
    t.dispose();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  const ms = times[Math.floor(times.length / 2)];
  const boxes = found.map((d) => [d.box.x, d.box.y, d.box.width, d.box.height].map((v) => Math.round(v)));
  process.stdout.write(JSON.stringify({ file, ms, boxes }) + '\n');
}
