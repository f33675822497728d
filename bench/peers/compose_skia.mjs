// @napi-rs/canvas (Skia) drawing the composer's scenes: one scene a line of
// the JSON scene file, body and faces placed, zoomed, turned about their
// centre and mirrored as the composer does, captions in the same font file
// at the top-left of their boxes, written as JPEG of the scene's quality.
//   node compose_skia.mjs SCENES.jsonl FONT_FILE OUT_DIR
// Prints the milliseconds of the drawing and encoding of all scenes, the
// pictures decoded once before (as the composer keeps them).
import { createCanvas, loadImage, GlobalFonts } from '@napi-rs/canvas';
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

function place(ctx, p) {
  const img = images.get(p.file);
  const w = img.width * p.zoom, h = img.height * p.zoom;
  ctx.save();
  ctx.translate(p.x + w / 2, p.y + h / 2);
  ctx.rotate(((p.angle ?? 0) * Math.PI) / 180);
  ctx.scale(p.flipX ? -1 : 1, p.flipY ? -1 : 1);
  ctx.drawImage(img, -w / 2, -h / 2, w, h);
  ctx.restore();
}

function caption(ctx, c, box) {
  if (!c || !c.text) return;
  // Points at 96 dots per inch, 17 unless the scene says.
  // Bold unless the scene says not, as the composer's captions; the line's
  // top at the box's top, as Qt lays a line: its ascent above the baseline.
  ctx.font = `${c.bold === false ? '' : 'bold '}${((c.size ?? 17) * 96) / 72}px CaptionFont`;
  ctx.textBaseline = 'alphabetic';
  const [x, top] = c.box ?? box;
  const y = top + ctx.measureText(c.text).fontBoundingBoxAscent;
  if (c.outline && c.outline.width > 0) {
    ctx.lineJoin = 'round';
    ctx.lineWidth = c.outline.width * 2;
    ctx.strokeStyle = c.outline.color;
    ctx.strokeText(c.text, x, y);
  }
  ctx.fillStyle = c.color ?? '#000000';
  ctx.fillText(c.text, x, y);
}

const start = process.hrtime.bigint();
for (const s of scenes) {
  const canvas = createCanvas(s.width ?? 400, s.height ?? 400);
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingQuality = 'high';
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  if (s.body) place(ctx, s.body);
  for (const f of s.faces ?? []) place(ctx, f);
  caption(ctx, s.top, [56, 32]);
  caption(ctx, s.bottom, [40, 300]);
  writeFileSync(path.join(outDir, s.output), canvas.encodeSync('jpeg', s.quality ?? 75));
}
process.stdout.write(`${(Number(process.hrtime.bigint() - start) / 1e6).toFixed(1)}\n`);
