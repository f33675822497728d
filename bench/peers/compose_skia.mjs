// @napi-rs/canvas (Skia) drawing the composer's scenes: one scene a line of
// the JSON scene file, body and faces placed, zoomed, turned about their
// centre and mirrored as the composer does, captions in the same font file
// at the top-left of their boxes, written as JPEG of the scene's quality.
//   node compose_skia.mjs SCENES.jsonl FONT_FILE OUT_DIR
// Prints the milliseconds of the drawing and encoding of all scenes, the
// pictures decoded once before (as the composer keeps them).
import { loadImage, GlobalFonts } from '@napi-rs/canvas';
import { drawScene } from './skia_scene.mjs';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const [sceneFile, fontFile, outDir] = process.argv.slice(2);
GlobalFonts.registerFromPath(fontFile, 'CaptionFont');
const scenes = readFileSync(sceneFile, 'utf8').split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l));
const base = path.dirname(sceneFile);
const images = new Map();
for (const s of scenes)
  for (const p of [s.body, ...(s.faces ?? [])])
    if (p && !images.has(p.file)) images.set(p.file, await loadImage(path.resolve(base, p.file)));

const start = process.hrtime.bigint();
for (const s of scenes) writeFileSync(path.join(outDir, s.output), drawScene(s, images).encodeSync('jpeg', s.quality ?? 75));
process.stdout.write(`${(Number(process.hrtime.bigint() - start) / 1e6).toFixed(1)}\n`);
