// The page's scene as plain values, and its three other forms: the scene
// the service draws, the words that describe it, and the link that brings
// it back. Faces are kept by their centre, unrounded, so that zooming back
// and forth returns a face to where it was.

const SIDE = 400;
const DEFAULT_SIZE = 17;
const DEFAULT_BOXES = { top: [56, 32, 304, 104], bottom: [40, 300, 320, 96] };
const MAX_FACES = 16;

function caption(line) {
  return { text: "", color: "#000000", outline: 0, outlineColor: "#ffffff", size: DEFAULT_SIZE, fit: false,
    align: "center", box: DEFAULT_BOXES[line].slice() };
}

export function createScene() {
  return { body: null, faces: [], top: caption("top"), bottom: caption("bottom") };
}

// The size of a face's picture at zoom 1. A face cut out of a photo is as
// big as the service cuts it: the found box with 40 % on each side (and a
// taller head), scaled to between 240 and 600 pixels on its longer side.
export function faceSize(f, byId) {
  if (f.photo) {
    const w = Math.max(1, f.box.width * 1.8), h = Math.max(1, f.box.height * 1.8 * 1.15);
    const longer = Math.max(w, h);
    const s = Math.min(600, Math.max(240, longer)) / longer;
    return { w: Math.max(1, Math.round(w * s)), h: Math.max(1, Math.round(h * s)) };
  }
  const a = byId.get(f.asset);
  return a ? { w: a.width, h: a.height } : { w: 100, h: 100 };
}

// A face from a photo is turned inside its cut, at most this far.
export const PHOTO_TURN = 45;

export function sceneForService(scene, byId) {
  const s = {};
  if (scene.body) s.body = { asset: scene.body.asset, zoom: scene.body.zoom };
  if (scene.faces.length) {
    s.faces = scene.faces.map((f) => {
      const { w, h } = faceSize(f, byId);
      const face = f.photo
        ? { photo: { upload: f.photo }, "face-index": f.index, style: f.style }
        : { asset: f.asset };
      if (f.photo && f.style === "ink" && f.threshold !== undefined) face.threshold = f.threshold;
      face.x = Math.round(f.cx - w * f.zoom / 2);
      face.y = Math.round(f.cy - h * f.zoom / 2);
      face.zoom = Math.round(f.zoom * 10000) / 10000;
      if (f.angle) face.angle = f.photo ? Math.max(-PHOTO_TURN, Math.min(PHOTO_TURN, f.angle)) : f.angle;
      if (f.flipX) face.flipX = true;
      return face;
    });
  }
  for (const line of ["top", "bottom"]) {
    const c = scene[line];
    if (!c.text) continue;
    const out = { text: c.text, color: c.color };
    if (c.size !== DEFAULT_SIZE) out.size = c.size;
    if (c.box.join() !== DEFAULT_BOXES[line].join()) out.box = c.box.slice();
    if (c.outline > 0) out.outline = { color: c.outlineColor, width: c.outline };
    if (c.fit) out.fit = true;
    if (c.align === "center") out.align = "center";
    s[line] = out;
  }
  // A scene with a moving picture is drawn as a GIF, so that it moves.
  const moving = [scene.body, ...scene.faces].some((p) => p && p.asset && byId.get(p.asset) && byId.get(p.asset).animated);
  s.format = moving ? "gif" : "jpeg";
  return s;
}

// What the picture shows, for screen readers.
export function describe(scene, byId, t, nameOf) {
  const parts = [];
  if (scene.body) parts.push(t("describeBody", { name: nameOf(byId.get(scene.body.asset)) }));
  if (scene.faces.length) {
    const names = scene.faces.map((f) => (f.photo ? t("photoFace") : nameOf(byId.get(f.asset))));
    parts.push(t("describeFaces", { n: scene.faces.length, names: names.join(t("listSep")) }));
  }
  for (const line of ["top", "bottom"])
    if (scene[line].text) parts.push(t("describeLine", { line: t("line_" + line), text: scene[line].text }));
  return parts.length ? parts.join("; ") : t("describeBlank");
}

// ---- The link: the scene, without photo faces, deflated into the fragment ----

function toBase64Url(bytes) {
  let s = "";
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(text) {
  const s = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  const bytes = new Uint8Array(s.length);
  for (let i = 0; i < s.length; ++i) bytes[i] = s.charCodeAt(i);
  return bytes;
}

async function through(stream, bytes) {
  const out = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(out).arrayBuffer());
}

// The fragment of the scene ("" for a blank one).
export async function linkOf(scene) {
  const kept = { ...scene, faces: scene.faces.filter((f) => !f.photo) };
  if (!kept.body && !kept.faces.length && !kept.top.text && !kept.bottom.text) return "";
  const json = new TextEncoder().encode(JSON.stringify(kept));
  if (window.CompressionStream) return "#s=" + toBase64Url(await through(new CompressionStream("deflate-raw"), json));
  return "#j=" + toBase64Url(json);
}

// The scene of a fragment, every value checked: null when it is none.
export async function sceneFromLink(hash, byId) {
  try {
    const m = /^#([sj])=([A-Za-z0-9_-]{1,20000})$/.exec(hash);
    if (!m) return null;
    let bytes = fromBase64Url(m[2]);
    if (m[1] === "s") bytes = await through(new DecompressionStream("deflate-raw"), bytes);
    if (bytes.length > 200000) return null;
    return checked(JSON.parse(new TextDecoder().decode(bytes)), byId);
  } catch (e) {
    return null;
  }
}

const number = (v, lo, hi) => typeof v === "number" && Number.isFinite(v) && v >= lo && v <= hi;
const colour = (v) => typeof v === "string" && /^#[0-9a-fA-F]{6}$/.test(v);

function checked(o, byId) {
  if (!o || typeof o !== "object") return null;
  const scene = createScene();
  if (o.body) {
    if (!byId.has(o.body.asset) || !number(o.body.zoom, 0.001, 20)) return null;
    scene.body = { asset: o.body.asset, zoom: o.body.zoom };
  }
  if (!Array.isArray(o.faces || []) || (o.faces || []).length > MAX_FACES) return null;
  for (const f of o.faces || []) {
    if (!f || !byId.has(f.asset) || !number(f.cx, -SIDE, 2 * SIDE) || !number(f.cy, -SIDE, 2 * SIDE) ||
        !number(f.zoom, 0.01, 20) || !number(f.angle, -360, 360))
      return null;
    scene.faces.push({ asset: f.asset, cx: f.cx, cy: f.cy, zoom: f.zoom, angle: f.angle, flipX: f.flipX === true });
  }
  for (const line of ["top", "bottom"]) {
    const c = o[line];
    if (!c) continue;
    if (typeof c.text !== "string" || c.text.length > 2000 || !colour(c.color) || !colour(c.outlineColor) ||
        ![0, 2, 3, 5].includes(c.outline) || !number(c.size, 6, 120) || !["left", "center"].includes(c.align) ||
        !Array.isArray(c.box) || c.box.length !== 4 || !c.box.every((n) => Number.isInteger(n) && Math.abs(n) <= 2 * SIDE) ||
        c.box[2] < 1 || c.box[3] < 1)
      return null;
    scene[line] = { text: c.text, color: c.color, outline: c.outline, outlineColor: c.outlineColor, size: c.size,
      fit: c.fit === true, align: c.align, box: c.box.slice() };
  }
  return scene;
}
