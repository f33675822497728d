// The page of the composer service. It keeps the scene (with its undo
// history and its copy in the address), shows the picture the service draws
// of it, and lets faces and caption boxes be moved, zoomed and turned over
// that picture with the mouse, touch and keys. It talks to /v1/ routes only.
import { TEXTS } from "./texts.js";
import { createScene, sceneForService, describe, sceneFromLink, linkOf, faceSize, PHOTO_TURN } from "./scene.js";
import { Failure, failureOf, post } from "./service.js";

const SIDE = 400;               // the canvas, in scene units
const MAX_FACES = 16;
const TYPING_PAUSE_MS = 200;
const DRAWING_SIGN_MS = 150;    // a quicker picture shows no sign
const THUMB_CSS_PX = 72;

const $ = (id) => document.getElementById(id);
const canvas = $("canvas"), preview = $("preview"), handles = $("handles");

// ---- Texts ----

const languages = Object.keys(TEXTS);
let lang = chooseLanguage();

function chooseLanguage() {
  const kept = localStorage.getItem("mugsmith.lang");
  if (languages.includes(kept)) return kept;
  for (const l of navigator.languages || [navigator.language || ""]) {
    const base = String(l).toLowerCase().split("-")[0];
    if (languages.includes(base)) return base;
  }
  return "zh";
}

function t(key, values) {
  let text = TEXTS[lang][key] ?? TEXTS.zh[key] ?? key;
  if (values) for (const [k, v] of Object.entries(values)) text = text.split("{" + k + "}").join(String(v));
  return text;
}

function applyTexts() {
  document.documentElement.lang = t("lang");
  document.title = t("title");
  for (const e of document.querySelectorAll("[data-t]")) e.textContent = t(e.dataset.t);
  for (const e of document.querySelectorAll("[data-t-label]")) e.setAttribute("aria-label", t(e.dataset.tLabel));
  for (const e of document.querySelectorAll("[data-t-placeholder]")) e.placeholder = t(e.dataset.tPlaceholder);
  $("lang").lang = lang === "zh" ? "en" : "zh";
  for (const row of document.querySelectorAll(".caption")) {
    const line = t("line_" + row.dataset.line);
    row.querySelector(".line-name").textContent = line;
    // Each control is named by its role and its line (a label's text would
    // take in a list's chosen value too).
    for (const s of row.querySelectorAll("[data-role]")) {
      s.textContent = t(s.dataset.role, { line });
      s.closest("label").querySelector("input, select").setAttribute("aria-label", s.textContent);
    }
    row.querySelector(".text").setAttribute("aria-label", t("textOf", { line }));
    row.querySelector(".fit").setAttribute("aria-label", t("fitOf", { line }));
    row.querySelector(".white-on-black").setAttribute("aria-label", t("whiteOnBlackOf", { line }));
  }
  if (assets) { showBodies(); showFaces(); }
  showPhotoFaces();
  render();
  sayAgain();
}

$("lang").addEventListener("click", () => {
  lang = languages[(languages.indexOf(lang) + 1) % languages.length];
  localStorage.setItem("mugsmith.lang", lang);
  applyTexts();
});

// ---- The status line: a message by its key, so a switch of language says it again ----

let said = null;
function say(key, values, isError) {
  said = key ? { key, values, isError } : null;
  sayAgain();
}
function sayAgain() {
  const line = $("status");
  line.textContent = said ? t(said.key, said.values) : "";
  line.classList.toggle("error", !!(said && said.isError));
}

// ---- Assets ----

let assets = null;               // the listing, once read
const byId = new Map();          // asset id -> picture of the listing, with its category
let templatesSearchable = false; // the listing carries names and tags: the service searches

function assetUrl(id, size) {
  // Ids are paths: each part is escaped, the slashes stay slashes.
  const path = "/v1/assets/" + id.split("/").map(encodeURIComponent).join("/");
  return size ? path + "?size=" + size : path;
}

function nameOf(picture) {
  if (!picture) return "";
  if (picture.name) return picture.name;
  const file = picture.id.split("/").pop().replace(/\.[^.]*$/, "");
  return t("pictureName", { category: picture.categoryName, n: file });
}

async function loadAssets() {
  const response = await fetch("/v1/assets");
  if (!response.ok) throw await failureOf(response);
  const listing = await response.json();
  byId.clear();
  for (const group of [listing.bodies || [], listing.faces || []])
    for (const c of group) for (const p of c.pictures) { p.categoryName = c.category; byId.set(p.id, p); }
  templatesSearchable = [...byId.values()].some((p) => p.name !== undefined || p.tags !== undefined);
  assets = listing;
  fillCategories($("body-category"), assets.bodies);
  fillCategories($("face-category"), assets.faces);
  showBodies();
  showFaces();
}

function fillCategories(select, categories) {
  const was = select.value;
  select.textContent = "";
  categories.forEach((c, i) => {
    const o = document.createElement("option");
    o.value = String(i);
    o.textContent = c.category;
    select.appendChild(o);
  });
  if (was && Number(was) < categories.length) select.value = was;
}

// ---- The scene and its history ----

let scene = createScene();
let selected = -1;               // index into scene.faces
const undoStack = [], redoStack = [];
let lastStepKey = null;

// Starts a step of the history unless `key` continues the step before
// (one drag, one run of typing, one slider pull).
function step(key) {
  if (key && key === lastStepKey) return;
  undoStack.push(JSON.stringify(scene));
  if (undoStack.length > 200) undoStack.shift();
  redoStack.length = 0;
  lastStepKey = key || null;
}
function endStep() { lastStepKey = null; }

function restore(from, to, messageKey) {
  if (!from.length) return;
  to.push(JSON.stringify(scene));
  scene = JSON.parse(from.pop());
  lastStepKey = null;
  if (selected >= scene.faces.length) selected = scene.faces.length - 1;
  showCaptionFields();
  changed();
  say(messageKey);
}
const undo = () => restore(undoStack, redoStack, "undone");
const redo = () => restore(redoStack, undoStack, "redone");
$("undo").addEventListener("click", undo);
$("redo").addEventListener("click", redo);

document.addEventListener("keydown", (e) => {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
  const key = e.key.toLowerCase();
  if (key === "z" && !e.shiftKey) { e.preventDefault(); undo(); }
  else if (key === "y" || (key === "z" && e.shiftKey)) { e.preventDefault(); redo(); }
});

// ---- Drawing by the service: one request at a time, the latest scene wins ----

let shown = null;                // {json, blob, url, format} of the picture on screen
let inFlight = null;             // the json being drawn
let reachable = true;
let waiters = [];                // {json, resolve, reject} waiting for the picture of json
let typingTimer = 0, drawingTimer = 0;

function currentJson() { return JSON.stringify(sceneForService(scene, byId)); }
function isBlank() { return !scene.body && !scene.faces.length && !scene.top.text && !scene.bottom.text; }

function changed() {
  clearTimeout(typingTimer);
  render();
  refresh();
  keepInAddress();
}

function changedByTyping() {
  render();
  clearTimeout(typingTimer);
  typingTimer = setTimeout(changed, TYPING_PAUSE_MS);
}

function sayFailure(f) {
  if (f.kind === "offline") return say("offline", null, true);
  if (f.kind === "busy") return say("busy", null, true);
  switch (f.code) {
  case "deadline": return say("tooSlow", null, true);
  case "too_large": return say("tooLarge", { mb: 20 }, true);
  case "not_a_picture": return say("notAPicture", null, true);
  }
  if (/no face|face-index|faces found/i.test(f.message)) return say("noFaceInPhoto", null, true);
  say("cannotDraw", { why: f.message }, true);
}

async function refresh() {
  if (inFlight !== null) return;          // the end of that one draws again
  const json = currentJson();
  if (shown && shown.json === json) { settleWaiters(); return; }
  if (isBlank()) { showBlank(json); return; }
  if (!reachable) return;                 // the retry draws it
  inFlight = json;
  let sendAgain = false;
  clearTimeout(drawingTimer);
  drawingTimer = setTimeout(() => { $("drawing").hidden = false; canvas.setAttribute("aria-busy", "true"); }, DRAWING_SIGN_MS);
  render();
  try {
    const response = await post("/v1/compose", json, "application/json");
    const blob = await response.blob();
    const url = URL.createObjectURL(blob);
    await new Promise((resolve, reject) => {
      preview.onload = resolve;
      preview.onerror = () => reject(new Failure("refused", 0, "", "the picture could not be shown"));
      preview.src = url;
    });
    if (shown && shown.url) URL.revokeObjectURL(shown.url);
    shown = { json, blob, url, format: JSON.parse(json).format };
    preview.dataset.scene = json;
    if (said && said.isError) say(null);
    resolvedUpload = false;
  } catch (f) {
    if (f.code === "unknown_upload" && await sendPhotoAgain()) sendAgain = true;
    else if (f.kind === "offline" || f.kind === "busy") lostService(f);
    else { sayFailure(f); failWaiters(json, f); }
  } finally {
    inFlight = null;
    clearTimeout(drawingTimer);
    $("drawing").hidden = true;
    canvas.removeAttribute("aria-busy");
  }
  if (sendAgain) return refresh();
  settleWaiters();
  render();
  if (reachable && currentJson() !== (shown && shown.json) && !isBlank()) refresh();
}

function showBlank(json) {
  if (shown && shown.url) URL.revokeObjectURL(shown.url);
  shown = { json, blob: null, url: null, format: "jpeg" };
  preview.removeAttribute("src");
  delete preview.dataset.scene;
  settleWaiters();
  render();
}

// The picture of the scene as it is now: drawn already, or once drawn.
function pictureNow() {
  clearTimeout(typingTimer);
  const json = currentJson();
  if (shown && shown.json === json && shown.blob) return Promise.resolve(shown);
  const p = new Promise((resolve, reject) => waiters.push({ json, resolve, reject }));
  changed();
  return p;
}

function settleWaiters() {
  if (!shown) return;
  waiters = waiters.filter((w) => {
    if (w.json !== shown.json) return true;
    if (shown.blob) w.resolve(shown); else w.reject(new Failure("refused", 0, "", "blank"));
    return false;
  });
  // A scene that changed meanwhile is no longer wanted by anyone.
  const now = currentJson();
  waiters = waiters.filter((w) => {
    if (w.json === now || w.json === inFlight) return true;
    w.reject(new Failure("stale", 0, "", "changed"));
    return false;
  });
}

function failWaiters(json, f) {
  waiters = waiters.filter((w) => { if (w.json === json) { w.reject(f); return false; } return true; });
}

// ---- The service gone and back ----

let retryTimer = 0, retryDelay = 1000;

function lostService(f) {
  if (reachable) { reachable = false; retryDelay = 1000; }
  sayFailure(f);
  render();
  clearTimeout(retryTimer);
  retryTimer = setTimeout(tryService, retryDelay);
}

async function tryService() {
  let ok = false;
  try {
    const r = await fetch("/v1/health", { cache: "no-store" });
    ok = r.ok;
  } catch (e) { ok = false; }
  if (!ok) {
    retryDelay = Math.min(retryDelay * 2, 5000);
    retryTimer = setTimeout(tryService, retryDelay);
    return;
  }
  reachable = true;
  say("back");
  if (!assets) {
    try { await loadAssets(); restoreFromAddress(); }
    catch (f) { lostService(f); return; }
  }
  render();
  refresh();
}

// ---- The scene in the address ----

let addressTimer = 0;
function keepInAddress() {
  clearTimeout(addressTimer);
  addressTimer = setTimeout(async () => {
    const link = await linkOf(scene);
    if (location.hash !== link) history.replaceState(null, "", link || location.pathname + location.search);
  }, 250);
}

async function restoreFromAddress() {
  if (!location.hash) return;
  const got = await sceneFromLink(location.hash, byId);
  if (!got) { say("badLink", null, true); return; }
  scene = got;
  selected = -1;
  showCaptionFields();
  changed();
}

window.addEventListener("hashchange", async () => {
  if (location.hash === await linkOf(scene)) return;
  step();
  restoreFromAddress();
});

$("copy-link").addEventListener("click", async () => {
  clearTimeout(addressTimer);
  const link = await linkOf(scene);
  history.replaceState(null, "", link || location.pathname);
  try {
    await navigator.clipboard.writeText(location.href);
    say("linkCopied");
  } catch (e) {
    say("linkCopyFailed", null, true);
  }
});

// ---- Showing the scene: handles, fields, buttons, the picture's description ----

function render() {
  drawHandles();
  const blank = isBlank();
  $("blank-hint").hidden = !blank;
  const ready = reachable && !blank && !!assets;
  $("download").disabled = !ready;
  $("share").disabled = !ready;
  $("copy").disabled = !ready || !window.isSecureContext || !window.ClipboardItem;
  $("copy").title = !window.isSecureContext || !window.ClipboardItem ? t("copyNeedsHttps") : "";
  $("clear").disabled = blank;
  $("undo").disabled = !undoStack.length;
  $("redo").disabled = !redoStack.length;
  $("link-note").hidden = !scene.faces.some((f) => f.photo);
  preview.alt = describe(scene, byId, t, nameOf);
  $("scene-json").textContent = JSON.stringify(sceneForService(scene, byId), null, 1);
  markUsed();
  const tools = $("face-tools");
  tools.hidden = selected < 0;
  if (selected >= 0) {
    const f = scene.faces[selected];
    $("zoom").value = String(Math.log2(f.zoom));
    $("angle").value = String(Math.round(f.angle));
  }
}

function scale() { return canvas.clientWidth / SIDE; }

function drawHandles() {
  const s = scale();
  const wanted = scene.faces.length + 2;
  while (handles.children.length > wanted) handles.lastChild.remove();
  scene.faces.forEach((f, i) => {
    let h = handles.children[i];
    if (!h || !h.classList.contains("face")) {
      h = document.createElement("div");
      h.className = "face";
      h.tabIndex = 0;
      h.setAttribute("role", "button");
      if (handles.children[i]) handles.insertBefore(h, handles.children[i]); else handles.appendChild(h);
    }
    const { w, h: height } = faceSize(f, byId);
    const box = { w: w * f.zoom, h: height * f.zoom };
    h.dataset.index = String(i);
    h.classList.toggle("selected", i === selected);
    h.style.left = (f.cx - box.w / 2) * s + "px";
    h.style.top = (f.cy - box.h / 2) * s + "px";
    h.style.width = box.w * s + "px";
    h.style.height = box.h * s + "px";
    h.style.transform = f.photo ? "" : "rotate(" + f.angle + "deg)";
    h.setAttribute("aria-label", t("faceLabel", { n: i + 1, name: f.photo ? t("photoFace") : nameOf(byId.get(f.asset)) }));
    h.setAttribute("aria-pressed", String(i === selected));
  });
  // The caption boxes come after the faces: above them, and last in the tab order.
  ["top", "bottom"].forEach((line, k) => {
    const at = scene.faces.length + k;
    let b = handles.children[at];
    if (!b || b.dataset.line !== line) {
      b = document.createElement("div");
      b.className = "caption-box";
      b.dataset.line = line;
      b.tabIndex = 0;
      b.setAttribute("role", "button");
      const grip = document.createElement("div");
      grip.className = "grip";
      b.appendChild(grip);
      if (handles.children[at]) handles.children[at].replaceWith(b); else handles.appendChild(b);
    }
    const c = scene[line];
    const [x, y, w, h] = c.box;
    b.hidden = !c.text;
    b.style.left = x * s + "px";
    b.style.top = y * s + "px";
    b.style.width = w * s + "px";
    b.style.height = h * s + "px";
    b.setAttribute("aria-label", t("captionLabel", { line: t("line_" + line) }));
  });
}

function select(i, focus) {
  selected = i;
  render();
  if (focus && i >= 0) handles.children[i].focus();
}

// ---- Faces and caption boxes over the picture: pointers ----

const pointers = new Map();      // pointerId -> {x, y}
let gesture = null;

function clampCentre(f) {
  // A face may hang over the edge, never leave the canvas.
  f.cx = Math.min(SIDE - 5, Math.max(5, f.cx));
  f.cy = Math.min(SIDE - 5, Math.max(5, f.cy));
}

function startGesture() {
  const list = [...pointers.values()];
  if (gesture.kind === "face") {
    const f = scene.faces[gesture.index];
    gesture.start = { cx: f.cx, cy: f.cy, zoom: f.zoom, angle: f.angle };
    gesture.points = list.map((p) => ({ x: p.x, y: p.y }));
  }
}

handles.addEventListener("pointerdown", (e) => {
  const face = e.target.closest(".face"), box = e.target.closest(".caption-box");
  if (!face && !box) {
    if (!gesture && selected !== -1) select(-1);
    return;
  }
  e.preventDefault();
  handles.setPointerCapture(e.pointerId);
  pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
  if (gesture && gesture.kind === "face" && pointers.size === 2) {
    // A second finger: the face zooms and turns from here.
    startGesture();
    return;
  }
  if (gesture) return;
  const key = "gesture-" + e.pointerId + "-" + e.timeStamp;
  if (face) {
    const index = Number(face.dataset.index);
    gesture = { kind: "face", index, key, moved: false };
    select(index);
    handles.children[index].focus({ preventScroll: true });
    startGesture();
  } else {
    const line = box.dataset.line;
    gesture = { kind: e.target.classList.contains("grip") ? "resize" : "move", line, key,
      x: e.clientX, y: e.clientY, box: scene[line].box.slice() };
    box.focus({ preventScroll: true });
  }
});

handles.addEventListener("pointermove", (e) => {
  if (!gesture || !pointers.has(e.pointerId)) return;
  pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
  const s = scale();
  step(gesture.key);
  if (gesture.kind === "face") {
    const f = scene.faces[gesture.index];
    const now = [...pointers.values()];
    const was = gesture.points;
    if (now.length >= 2 && was.length >= 2) {
      const d0 = Math.hypot(was[1].x - was[0].x, was[1].y - was[0].y) || 1;
      const d1 = Math.hypot(now[1].x - now[0].x, now[1].y - now[0].y) || 1;
      const a0 = Math.atan2(was[1].y - was[0].y, was[1].x - was[0].x);
      const a1 = Math.atan2(now[1].y - now[0].y, now[1].x - now[0].x);
      f.zoom = Math.min(2.4, Math.max(0.1, gesture.start.zoom * d1 / d0));
      turn(f, gesture.start.angle + (a1 - a0) * 180 / Math.PI);
      f.cx = gesture.start.cx + ((now[0].x + now[1].x) - (was[0].x + was[1].x)) / 2 / s;
      f.cy = gesture.start.cy + ((now[0].y + now[1].y) - (was[0].y + was[1].y)) / 2 / s;
    } else {
      f.cx = gesture.start.cx + (now[0].x - was[0].x) / s;
      f.cy = gesture.start.cy + (now[0].y - was[0].y) / s;
    }
    clampCentre(f);
  } else {
    const dx = (e.clientX - gesture.x) / s, dy = (e.clientY - gesture.y) / s;
    const [x, y, w, h] = gesture.box;
    scene[gesture.line].box = gesture.kind === "move"
      ? [Math.round(Math.min(SIDE - 10, Math.max(10 - w, x + dx))), Math.round(Math.min(SIDE - 10, Math.max(10 - h, y + dy))), w, h]
      : [x, y, Math.round(Math.max(20, Math.min(SIDE * 2, w + dx))), Math.round(Math.max(16, Math.min(SIDE * 2, h + dy)))];
  }
  gesture.moved = true;
  // The picture follows while dragging, as fast as the service draws it.
  drawHandles();
  refresh();
});

function endPointer(e) {
  if (!pointers.delete(e.pointerId) || !gesture) return;
  if (pointers.size === 1 && gesture.kind === "face") { startGesture(); return; }
  if (pointers.size) return;
  gesture = null;
  endStep();
  changed();
}
handles.addEventListener("pointerup", endPointer);
handles.addEventListener("pointercancel", endPointer);

function normalAngle(a) {
  a = ((a + 180) % 360 + 360) % 360 - 180;
  return Math.round(a * 10) / 10;
}

// Turns a face; one from a photo turns inside its cut, within its limit.
function turn(f, angle) {
  angle = normalAngle(angle);
  f.angle = f.photo ? Math.max(-PHOTO_TURN, Math.min(PHOTO_TURN, angle)) : angle;
}

// ---- Faces and caption boxes: keys ----

handles.addEventListener("keydown", (e) => {
  const face = e.target.closest(".face"), box = e.target.closest(".caption-box");
  if (e.ctrlKey || e.metaKey) return;
  const big = e.shiftKey ? 10 : 1;
  const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  if (box) {
    const move = arrows[e.key];
    if (!move) return;
    e.preventDefault();
    step("keys-" + box.dataset.line + (e.altKey ? "-size" : "-move"));
    const c = scene[box.dataset.line];
    const [x, y, w, h] = c.box;
    c.box = e.altKey ? [x, y, Math.max(20, w + move[0] * big), Math.max(16, h + move[1] * big)]
      : [x + move[0] * big, y + move[1] * big, w, h];
    changed();
    return;
  }
  if (!face) return;
  const i = Number(face.dataset.index);
  const f = scene.faces[i];
  if (selected !== i) select(i);
  let done = true;
  if (arrows[e.key]) {
    step("keys-move-" + i);
    f.cx += arrows[e.key][0] * big;
    f.cy += arrows[e.key][1] * big;
    clampCentre(f);
  } else if (e.key === "+" || e.key === "=" || e.key === "-" || e.key === "_") {
    step("keys-zoom-" + i);
    const grow = e.key === "+" || e.key === "=";
    f.zoom = Math.min(2.4, Math.max(0.1, f.zoom * (grow ? 1.05 : 1 / 1.05) ** big));
  } else if (e.key === "[" || e.key === "]" || e.key === "{" || e.key === "}") {
    step("keys-turn-" + i);
    turn(f, f.angle + (e.key === "]" || e.key === "}" ? 1 : -1) * (e.shiftKey ? 15 : 5));
  } else if (e.key === "Delete" || e.key === "Backspace") {
    removeFace(i);
    return e.preventDefault();
  } else if (e.key === "PageUp" || e.key === "PageDown") {
    moveLayer(i, e.key === "PageUp" ? 1 : -1);
    return e.preventDefault();
  } else if (e.key === "Escape") {
    select(-1);
    face.blur();
  } else done = false;
  if (!done) return;
  e.preventDefault();
  changed();
});
handles.addEventListener("keyup", endStep);
handles.addEventListener("focusout", endStep);

function removeFace(i) {
  step();
  scene.faces.splice(i, 1);
  selected = Math.min(i, scene.faces.length - 1);
  changed();
  if (selected >= 0) handles.children[selected].focus();
  else canvas.focus();
}

function moveLayer(i, by) {
  const to = i + by;
  if (to < 0 || to >= scene.faces.length) return;
  step();
  const [f] = scene.faces.splice(i, 1);
  scene.faces.splice(to, 0, f);
  selected = to;
  changed();
  handles.children[to].focus();
}

// ---- The chosen face's tools ----

$("zoom").addEventListener("input", () => {
  if (selected < 0) return;
  step("zoom-slider");
  // The face keeps its centre: nothing is rounded on the way.
  scene.faces[selected].zoom = 2 ** Number($("zoom").value);
  changed();
});
$("angle").addEventListener("input", () => {
  if (selected < 0) return;
  step("angle-slider");
  turn(scene.faces[selected], Number($("angle").value));
  changed();
});
for (const id of ["zoom", "angle"]) $(id).addEventListener("change", endStep);
$("flip").addEventListener("click", () => {
  if (selected < 0) return;
  step();
  scene.faces[selected].flipX = !scene.faces[selected].flipX;
  changed();
});
$("raise").addEventListener("click", () => { if (selected >= 0) moveLayer(selected, 1); });
$("lower").addEventListener("click", () => { if (selected >= 0) moveLayer(selected, -1); });
$("remove-face").addEventListener("click", () => { if (selected >= 0) removeFace(selected); });
$("clear").addEventListener("click", () => {
  step();
  const fresh = createScene();
  scene.body = null;
  scene.faces = [];
  scene.top = fresh.top;
  scene.bottom = fresh.bottom;
  selected = -1;
  showCaptionFields();
  changed();
});
window.addEventListener("resize", drawHandles);

// ---- Where a new face goes ----

// The body's slot that no face sits in yet, in canvas units; null when the
// body has none free.
function freeSlot() {
  const body = scene.body && byId.get(scene.body.asset);
  if (!body || !Array.isArray(body.slots)) return null;
  const z = scene.body.zoom;
  for (const slot of body.slots) {
    const cx = 20 + slot.x * z, cy = 20 + slot.y * z;
    const taken = scene.faces.some((f) => Math.hypot(f.cx - cx, f.cy - cy) < Math.max(8, slot.width * z / 4));
    if (!taken) return { cx, cy, width: slot.width * z, height: slot.height * z, angle: slot.angle || 0 };
  }
  return null;
}

// Else the first spot of a 5 x 4 grid, nearest the top middle first, that
// no face covers yet (else the one farthest from them), so that sixteen
// faces lie side by side instead of on each other.
const SPOTS = [];
for (let row = 0; row < 4; ++row)
  for (let col = 0; col < 5; ++col) SPOTS.push({ cx: 40 + col * 80, cy: 70 + row * 86 });
SPOTS.sort((a, b) => Math.hypot(a.cx - 200, a.cy - 80) - Math.hypot(b.cx - 200, b.cy - 80));

function freeSpot() {
  let best = SPOTS[0], bestDistance = -1;
  for (const spot of SPOTS) {
    const d = Math.min(Infinity, ...scene.faces.map((f) => Math.hypot(f.cx - spot.cx, f.cy - spot.cy)));
    if (d >= 60) return spot;
    if (d > bestDistance) { best = spot; bestDistance = d; }
  }
  return best;
}

function placeFace(face, w, h) {
  if (scene.faces.length >= MAX_FACES) { say("maxFaces", { n: MAX_FACES }, true); return false; }
  const slot = freeSlot();
  if (slot) {
    Object.assign(face, { cx: slot.cx, cy: slot.cy, angle: slot.angle, zoom: Math.min(slot.width / w, slot.height / h) });
  } else {
    const spot = freeSpot();
    const zoom = Math.min(1, 100 / Math.max(w, h));
    Object.assign(face, { cx: spot.cx, cy: spot.cy, angle: 0, zoom });
  }
  face.flipX = false;
  step();
  scene.faces.push(face);
  selected = scene.faces.length - 1;
  changed();
  return true;
}

// ---- Picking templates and faces ----

// A thumbnail is asked for once it comes near the screen, not sooner (the
// browser's own lazy loading reaches a few screens ahead).
const thumbnailsInView = new IntersectionObserver((entries) => {
  for (const e of entries) {
    if (!e.isIntersecting) continue;
    e.target.src = e.target.dataset.src;
    thumbnailsInView.unobserve(e.target);
  }
}, { rootMargin: "120px 0px" });

function thumb(picture, onPick, kind) {
  const item = document.createElement("div");
  item.setAttribute("role", "listitem");
  const b = document.createElement("button");
  b.type = "button";
  b.className = "thumb";
  b.dataset.asset = picture.id;
  b.dataset.kind = kind;
  const img = document.createElement("img");
  // Sharp on a phone's screen; beyond twice the size no eye tells.
  const px = Math.round(THUMB_CSS_PX * Math.min(2, window.devicePixelRatio || 1));
  img.dataset.src = assetUrl(picture.id, px);
  img.alt = "";
  img.decoding = "async";
  thumbnailsInView.observe(img);
  img.width = THUMB_CSS_PX;
  img.height = THUMB_CSS_PX;
  b.appendChild(img);
  if (picture.animated) {
    const m = document.createElement("span");
    m.className = "mark moving";
    m.textContent = t("moving");
    m.setAttribute("aria-hidden", "true");
    b.appendChild(m);
  }
  const used = document.createElement("span");
  used.className = "mark used";
  used.setAttribute("aria-hidden", "true");
  b.appendChild(used);
  b.addEventListener("click", () => onPick(picture));
  item.appendChild(b);
  labelThumb(b, picture, 0);
  return item;
}

function labelThumb(b, picture, uses) {
  const parts = [nameOf(picture)];
  if (picture.animated) parts.push(t("moving"));
  if (uses) parts.push(b.dataset.kind === "body" ? t("chosen") : t("used") + (uses > 1 ? " ×" + uses : ""));
  b.setAttribute("aria-label", parts.join(t("listSep")));
  b.classList.toggle("chosen", uses > 0);
  b.querySelector(".mark.used").textContent = uses > 1 ? "×" + uses : uses ? "✓" : "";
}

function markUsed() {
  const uses = new Map();
  if (scene.body) uses.set(scene.body.asset, 1);
  for (const f of scene.faces) if (f.asset) uses.set(f.asset, (uses.get(f.asset) || 0) + 1);
  for (const b of document.querySelectorAll(".thumb")) {
    const p = byId.get(b.dataset.asset);
    if (p) labelThumb(b, p, uses.get(p.id) || 0);
  }
}

function pickBody(picture) {
  step();
  // A body fills the canvas's height, as a body click places it.
  const zoom = Math.round(Math.min(1, (SIDE - 10) / Math.max(picture.width, picture.height)) * 1000) / 1000;
  scene.body = { asset: picture.id, zoom };
  changed();
}

function pickFace(picture) {
  placeFace({ asset: picture.id }, picture.width, picture.height);
}

let searchResults = null;        // the ids found, or null when not searching

function showBodies() {
  const list = $("bodies");
  list.textContent = "";
  const withFace = $("body-kind").value === "true";
  let pictures;
  if (searchResults) {
    pictures = searchResults.map((id) => byId.get(id)).filter((p) => p && isBody(p));
    $("search-note").hidden = pictures.length > 0;
    $("search-note").textContent = t("noResults", { q: $("search").value });
  } else {
    $("search-note").hidden = true;
    const category = assets.bodies[Number($("body-category").value)];
    pictures = category ? category.pictures.filter((p) => !!p.hasFace === withFace) : [];
  }
  for (const p of pictures) list.appendChild(thumb(p, pickBody, "body"));
  markUsed();
}

function isBody(p) { return assets.bodies.some((c) => c.pictures.includes(p)); }

function showFaces() {
  const list = $("faces");
  list.textContent = "";
  const category = assets.faces[Number($("face-category").value)];
  if (!category) return;
  for (const p of category.pictures) list.appendChild(thumb(p, pickFace, "face"));
  markUsed();
}

let searchTimer = 0, searchSerial = 0;
$("search").addEventListener("input", () => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(search, 250);
});

async function search() {
  const q = $("search").value.trim();
  const serial = ++searchSerial;
  if (!q) { searchResults = null; showBodies(); return; }
  let found;
  if (templatesSearchable) {
    try {
      const r = await fetch("/v1/assets?q=" + encodeURIComponent(q));
      if (!r.ok) throw await failureOf(r);
      const listing = await r.json();
      found = (listing.bodies || []).flatMap((c) => c.pictures.map((p) => p.id));
    } catch (f) { sayFailure(f); return; }
  } else {
    // Without names and tags the words are looked for in categories and ids.
    const words = q.toLowerCase().split(/\s+/);
    found = assets.bodies.flatMap((c) => c.pictures).filter((p) => {
      const text = (p.categoryName + " " + p.id).toLowerCase();
      return words.every((w) => text.includes(w));
    }).map((p) => p.id);
  }
  if (serial !== searchSerial) return;
  searchResults = found;
  showBodies();
}

$("body-category").addEventListener("change", showBodies);
$("body-kind").addEventListener("change", showBodies);
$("face-category").addEventListener("change", showFaces);
$("no-body").addEventListener("click", () => { if (!scene.body) return; step(); scene.body = null; changed(); });

// ---- Captions ----

for (const line of ["top", "bottom"]) {
  const row = $("caption-row").content.firstElementChild.cloneNode(true);
  row.dataset.line = line;
  $("caption-rows").appendChild(row);
  const c = () => scene[line];
  const text = row.querySelector(".text");
  text.addEventListener("input", () => { step("text-" + line); c().text = text.value; changedByTyping(); });
  text.addEventListener("blur", endStep);
  row.querySelector(".color").addEventListener("input", (e) => { step("color-" + line); c().color = e.target.value; changedByTyping(); });
  row.querySelector(".outline-color").addEventListener("input", (e) => { step("edge-" + line); c().outlineColor = e.target.value; changedByTyping(); });
  for (const s of row.querySelectorAll('input[type="color"]')) s.addEventListener("change", () => { endStep(); changed(); });
  row.querySelector(".outline").addEventListener("change", (e) => { step(); c().outline = Number(e.target.value); changed(); });
  row.querySelector(".size").addEventListener("input", (e) => {
    const v = Number(e.target.value);
    if (!(v >= 6 && v <= 120)) return;
    step("size-" + line);
    c().size = v;
    changedByTyping();
  });
  row.querySelector(".fit").addEventListener("change", (e) => { step(); c().fit = e.target.checked; changed(); });
  row.querySelector(".align").addEventListener("change", (e) => { step(); c().align = e.target.value; changed(); });
  row.querySelector(".white-on-black").addEventListener("click", () => {
    step();
    Object.assign(c(), { color: "#ffffff", outlineColor: "#000000", outline: 3 });
    showCaptionFields();
    changed();
  });
}

function showCaptionFields() {
  for (const row of document.querySelectorAll(".caption")) {
    const c = scene[row.dataset.line];
    const set = (sel, prop, value) => { const e = row.querySelector(sel); if (e[prop] !== value) e[prop] = value; };
    set(".text", "value", c.text);
    set(".color", "value", c.color);
    set(".outline-color", "value", c.outlineColor);
    set(".outline", "value", String(c.outline));
    set(".size", "value", String(c.size));
    set(".fit", "checked", c.fit);
    set(".align", "value", c.align);
  }
}

// ---- Taking the picture ----

// The file's name follows what the service answered (the picture's
// Content-Type), not what the scene asked for.
const EXTENSIONS = { "image/jpeg": "jpg", "image/png": "png", "image/gif": "gif", "image/webp": "webp" };
const FORMAT_EXTENSIONS = { jpeg: "jpg", png: "png", gif: "gif", webp: "webp" };
function fileNameOf(picture) {
  const type = ((picture.blob && picture.blob.type) || "").split(";")[0].trim().toLowerCase();
  return "mugsmith." + (EXTENSIONS[type] || FORMAT_EXTENSIONS[picture.format] || "jpg");
}

async function whenDrawn(action) {
  try {
    const picture = await pictureNow();
    await action(picture);
  } catch (f) {
    if (f && f.kind === "stale") return;
    if (f instanceof Failure) sayFailure(f);
    else if (f && f.name !== "AbortError") say("shareFailed", { why: f.message || String(f) }, true);
  }
}

$("download").addEventListener("click", () => whenDrawn((picture) => {
  const a = document.createElement("a");
  a.href = picture.url;
  a.download = fileNameOf(picture);
  document.body.appendChild(a);
  a.click();
  a.remove();
  say("saved");
}));

function fileOf(picture) {
  return new File([picture.blob], fileNameOf(picture), { type: picture.blob.type });
}

// Share is offered where the browser sends files to other apps (phones).
if (navigator.canShare && navigator.canShare({ files: [new File([new Blob(["x"], { type: "image/jpeg" })], "a.jpg", { type: "image/jpeg" })] }))
  $("share").hidden = false;
$("share").addEventListener("click", () => whenDrawn((picture) => navigator.share({ files: [fileOf(picture)] })));

$("copy").addEventListener("click", async () => {
  if (!window.isSecureContext || !navigator.clipboard || !window.ClipboardItem) return say("copyNeedsHttps", null, true);
  const s = sceneForService(scene, byId);
  if (s.format === "gif") return say("copyMoving", null, true);
  try {
    // Clipboards take PNG pictures everywhere; the same scene, drawn as PNG.
    s.format = "png";
    const png = post("/v1/compose", JSON.stringify(s), "application/json").then((r) => r.blob());
    await navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
    say("copied");
  } catch (f) {
    if (f instanceof Failure) sayFailure(f); else say("copyFailed", { why: f.message }, true);
  }
});

// ---- A face from a photo ----

let photo = null;                // {file, id, faces: [{x, y, width, height}], url}
let chosenFace = -1;
let resolvedUpload = false;
const photoFiles = new Map();    // id -> file of every photo sent, to send again

async function sendPhoto(file) {
  const response = await post("/v1/faces", file, file.type || "application/octet-stream");
  const faces = await response.json();
  return { id: response.headers.get("Photo-Id"), faces };
}

async function takePhoto(file) {
  if (!file) return;
  $("photo-tools").hidden = true;
  $("photo-view").hidden = true;
  sayPhoto("findingFaces");
  try {
    const got = await sendPhoto(file);
    if (photo && photo.url) URL.revokeObjectURL(photo.url);
    photo = { file, id: got.id, faces: got.faces, url: URL.createObjectURL(file) };
    photoFiles.set(got.id, file);
    chosenFace = got.faces.length ? 0 : -1;
    $("photo-image").src = photo.url;
    $("photo-view").hidden = false;
    sayPhoto(got.faces.length ? "facesFound" : "noFaceFound", { n: got.faces.length }, !got.faces.length);
    showPhotoFaces();
    previewPhotoFace();
  } catch (f) {
    const key = f.kind === "offline" ? "offline" : f.code === "too_large" ? "tooLarge"
      : f.code === "not_a_picture" ? "notAPicture" : "cannotDraw";
    sayPhoto(key, { mb: 20, why: f.message }, true);
  }
}

// The photos of the scene again, once, when the service no longer holds
// them (restarted, or another server behind the same address). The id is
// the photo's digest: it stays the same.
async function sendPhotoAgain() {
  if (resolvedUpload) return false;
  resolvedUpload = true;
  const ids = new Set(scene.faces.filter((f) => f.photo).map((f) => f.photo));
  if (photo) ids.add(photo.id);
  try {
    for (const id of ids) if (photoFiles.has(id)) await sendPhoto(photoFiles.get(id));
    return true;
  } catch (e) { return false; }
}

let photoSaid = null;
function sayPhoto(key, values, isError) {
  photoSaid = { key, values, isError };
  $("photo-status").textContent = t(key, values);
  $("photo-status").classList.toggle("error", !!isError);
}

function showPhotoFaces() {
  if (photoSaid) sayPhoto(photoSaid.key, photoSaid.values, photoSaid.isError);
  const layer = $("photo-faces");
  layer.textContent = "";
  if (!photo) return;
  const image = $("photo-image");
  const place = () => {
    const w = image.naturalWidth || 1, h = image.naturalHeight || 1;
    photo.faces.forEach((box, i) => {
      const b = document.createElement("button");
      b.type = "button";
      b.className = "photo-face" + (i === chosenFace ? " chosen" : "");
      b.style.left = box.x / w * 100 + "%";
      b.style.top = box.y / h * 100 + "%";
      b.style.width = box.width / w * 100 + "%";
      b.style.height = box.height / h * 100 + "%";
      b.setAttribute("aria-label", t("faceN", { n: i + 1 }));
      b.setAttribute("aria-pressed", String(i === chosenFace));
      b.addEventListener("click", () => { chosenFace = i; showPhotoFaces(); previewPhotoFace(); });
      layer.appendChild(b);
    });
  };
  if (image.complete && image.naturalWidth) place(); else image.onload = place;
  $("photo-tools").hidden = chosenFace < 0;
}

function photoLook() {
  const style = document.querySelector('input[name="style"]:checked').value;
  const look = { style };
  if (style === "ink") look.threshold = Number($("threshold").value);
  return look;
}

function showThreshold() {
  $("threshold").closest("label").hidden = photoLook().style !== "ink";
}

let previewSerial = 0;
async function previewPhotoFace() {
  showThreshold();
  if (!photo || chosenFace < 0) return;
  const f = { photo: photo.id, index: chosenFace, box: photo.faces[chosenFace], ...photoLook() };
  const { w, h } = faceSize(f, byId);
  const zoom = 120 / Math.max(w, h);
  const s = { faces: [{ photo: { upload: photo.id }, "face-index": chosenFace, ...photoLook(),
    x: Math.round((120 - w * zoom) / 2), y: Math.round((120 - h * zoom) / 2), zoom }], width: 120, height: 120, format: "png" };
  const serial = ++previewSerial;
  try {
    const blob = await (await post("/v1/compose", JSON.stringify(s), "application/json")).blob();
    if (serial !== previewSerial) return;
    const img = $("face-preview");
    if (img.src.startsWith("blob:")) URL.revokeObjectURL(img.src);
    img.src = URL.createObjectURL(blob);
    img.alt = t("faceN", { n: chosenFace + 1 }) + t("listSep") + t("style_" + photoLook().style);
  } catch (e) {
    if (e.code === "unknown_upload" && await sendPhotoAgain()) previewPhotoFace();
  }
  // The chosen photo face on the picture follows the style.
  const on = scene.faces[selected];
  if (on && on.photo === photo.id && on.index === chosenFace) {
    step("photo-look");
    Object.assign(on, photoLook());
    if (on.style !== "ink") delete on.threshold;
    changed();
  }
}

for (const r of document.querySelectorAll('input[name="style"]')) r.addEventListener("change", () => { endStep(); previewPhotoFace(); });
$("threshold").addEventListener("input", () => { clearTimeout(typingTimer); typingTimer = setTimeout(previewPhotoFace, TYPING_PAUSE_MS); });
$("threshold").addEventListener("change", endStep);
$("add-photo-face").addEventListener("click", () => {
  if (!photo || chosenFace < 0) return;
  endStep();
  const face = { photo: photo.id, index: chosenFace, box: photo.faces[chosenFace], ...photoLook() };
  const { w, h } = faceSize(face, byId);
  if (placeFace(face, w, h)) handles.children[selected].focus();
});
for (const input of [$("photo-file"), $("photo-camera")])
  input.addEventListener("change", () => { takePhoto(input.files[0]); input.value = ""; });

const panel = $("photo-panel");
panel.addEventListener("dragover", (e) => { e.preventDefault(); panel.classList.add("dropping"); });
panel.addEventListener("dragleave", () => panel.classList.remove("dropping"));
panel.addEventListener("drop", (e) => {
  e.preventDefault();
  panel.classList.remove("dropping");
  const file = [...(e.dataTransfer.files || [])].find((f) => f.type.startsWith("image/"));
  if (file) takePhoto(file);
});
document.addEventListener("paste", (e) => {
  const file = [...(e.clipboardData ? e.clipboardData.files : [])].find((f) => f.type.startsWith("image/"));
  if (!file) return;
  e.preventDefault();
  takePhoto(file);
});

// ---- Start ----

async function start() {
  applyTexts();
  showCaptionFields();
  try {
    await loadAssets();
  } catch (f) {
    say("listFailed", null, true);
    lostService(f instanceof Failure ? f : new Failure("offline", 0, "", String(f)));
    say("listFailed", null, true);
    return;
  }
  await restoreFromAddress();
  render();
  refresh();
}
start();

// For the page's tests and for anyone curious: the scene the page holds.
window.mugsmith = { scene: () => sceneForService(scene, byId), shown: () => shown && shown.json };
