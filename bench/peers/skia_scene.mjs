// Draws one of the composer's scenes with @napi-rs/canvas (Skia): body and
// faces placed, zoomed, turned about their centre and mirrored as the
// composer does, captions bold in the family registered as CaptionFont, at
// the top-left of their boxes. `images` maps each picture's name to its
// decoded image. Returns the canvas.
import { createCanvas } from '@napi-rs/canvas';

function place(ctx, p, images) {
  const img = images.get(p.file ?? p.asset);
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

export function drawScene(s, images) {
  const canvas = createCanvas(s.width ?? 400, s.height ?? 400);
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingQuality = 'high';
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  if (s.body) place(ctx, s.body, images);
  for (const f of s.faces ?? []) place(ctx, f, images);
  caption(ctx, s.top, [56, 32]);
  caption(ctx, s.bottom, [40, 300]);
  return canvas;
}
