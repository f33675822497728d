// The page of the composer service: it keeps the scene, shows it as the
// service draws it, and lets faces be dragged, zoomed and turned over the
// drawn picture. It talks to the /v1/ routes only.
"use strict";

(function () {
  const SIDE = 400;              // the canvas, in scene units
  const FACE_SIDE = 100;         // how wide a new face is drawn
  const MAX_FACES = 16;
  const TYPING_PAUSE_MS = 200;

  const $ = (id) => document.getElementById(id);
  const canvas = $("canvas"), preview = $("preview"), handles = $("handles");
  const statusLine = $("status"), sceneText = $("scene-json");

  let assets = { bodies: [], faces: [] };
  const byId = new Map();        // asset id -> {width, height, ...}
  const scene = { body: null, faces: [], top: null, bottom: null };
  let selected = -1;             // index into scene.faces
  let shown = null;              // {json, blob, url} of the picture on screen

  function say(text, isError) {
    statusLine.textContent = text;
    statusLine.classList.toggle("error", !!isError);
  }

  async function errorOf(response) {
    try {
      const body = await response.json();
      if (body && body.error && body.error.message) return body.error.message;
    } catch (e) { /* not the service's error object */ }
    return "the service answered " + response.status;
  }

  // ---- The scene as the service reads it ----

  function captionOf(line) {
    const row = document.querySelector('.caption[data-line="' + line + '"]');
    const text = row.querySelector(".text").value;
    if (!text) return null;
    const caption = { text: text, color: row.querySelector(".color").value };
    const width = Number(row.querySelector(".outline").value);
    if (width > 0) caption.outline = { color: row.querySelector(".outline-color").value, width: width };
    if (row.querySelector(".fit").checked) caption.fit = true;
    return caption;
  }

  function sceneForService(format) {
    const s = {};
    if (scene.body) s.body = { asset: scene.body.asset, zoom: scene.body.zoom };
    if (scene.faces.length) {
      s.faces = scene.faces.map((f) => {
        const face = { asset: f.asset, x: f.x, y: f.y, zoom: f.zoom };
        if (f.angle) face.angle = f.angle;
        if (f.flipX) face.flipX = true;
        return face;
      });
    }
    const top = captionOf("top"), bottom = captionOf("bottom");
    if (top) s.top = top;
    if (bottom) s.bottom = bottom;
    s.format = format;
    return s;
  }

  // A scene with a moving picture is drawn as a GIF, so that it moves.
  function shownFormat() {
    const chosen = [scene.body, ...scene.faces].filter((p) => p);
    return chosen.some((p) => byId.get(p.asset) && byId.get(p.asset).animated) ? "gif" : "jpeg";
  }

  // ---- Drawing by the service: one request at a time, the latest scene wins ----

  let inFlight = false, again = false, typingTimer = 0;

  function changed() {
    sceneText.textContent = JSON.stringify(sceneForService(shownFormat()), null, 1);
    drawHandles();
    refresh();
  }

  function changedByTyping() {
    clearTimeout(typingTimer);
    typingTimer = setTimeout(changed, TYPING_PAUSE_MS);
  }

  async function compose(json) {
    const response = await fetch("/v1/compose", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: json,
    });
    if (!response.ok) throw new Error(await errorOf(response));
    return response.blob();
  }

  async function refresh() {
    if (inFlight) { again = true; return; }
    const format = shownFormat();
    const json = JSON.stringify(sceneForService(format));
    if (shown && shown.json === json) return;
    inFlight = true;
    try {
      const blob = await compose(json);
      const url = URL.createObjectURL(blob);
      await new Promise((resolve, reject) => {
        preview.onload = resolve;
        preview.onerror = () => reject(new Error("the picture could not be shown"));
        preview.src = url;
      });
      if (shown) URL.revokeObjectURL(shown.url);
      shown = { json: json, blob: blob, url: url, format: format };
      preview.dataset.scene = json;
      $("download").disabled = $("copy").disabled = false;
      say("");
    } catch (e) {
      say(e.message, true);
    } finally {
      inFlight = false;
    }
    if (again) { again = false; refresh(); }
  }

  // ---- Faces over the picture: select, drag, zoom, turn ----

  function faceBox(f) {
    const a = byId.get(f.asset);
    return { w: a.width * f.zoom, h: a.height * f.zoom };
  }

  function drawHandles() {
    handles.textContent = "";
    const scale = canvas.clientWidth / SIDE;
    scene.faces.forEach((f, i) => {
      const box = faceBox(f);
      const h = document.createElement("div");
      h.className = "handle" + (i === selected ? " selected" : "");
      h.style.left = f.x * scale + "px";
      h.style.top = f.y * scale + "px";
      h.style.width = box.w * scale + "px";
      h.style.height = box.h * scale + "px";
      h.style.transform = "rotate(" + (f.angle || 0) + "deg)";
      h.dataset.index = String(i);
      h.title = "Drag to move";
      handles.appendChild(h);
    });
    const tools = $("face-tools");
    tools.hidden = selected < 0;
    if (selected >= 0) {
      $("zoom").value = String(scene.faces[selected].zoom);
      $("angle").value = String(scene.faces[selected].angle || 0);
    }
  }

  let drag = null;

  handles.addEventListener("pointerdown", (e) => {
    const h = e.target.closest(".handle");
    if (!h) {
      if (selected !== -1) { selected = -1; drawHandles(); }
      return;
    }
    e.preventDefault();
    selected = Number(h.dataset.index);
    const f = scene.faces[selected];
    drag = { pointer: e.pointerId, startX: e.clientX, startY: e.clientY, x: f.x, y: f.y, moved: false };
    handles.setPointerCapture(e.pointerId);
    drawHandles();
    handles.querySelector(".selected").classList.add("dragging");
  });

  handles.addEventListener("pointermove", (e) => {
    if (!drag || e.pointerId !== drag.pointer) return;
    const scale = SIDE / canvas.clientWidth;
    const f = scene.faces[selected];
    const box = faceBox(f);
    // A face may hang over the edge, never leave the canvas.
    f.x = Math.round(Math.min(SIDE - 10, Math.max(10 - box.w, drag.x + (e.clientX - drag.startX) * scale)));
    f.y = Math.round(Math.min(SIDE - 10, Math.max(10 - box.h, drag.y + (e.clientY - drag.startY) * scale)));
    drag.moved = true;
    const h = handles.querySelector(".selected");
    const s = canvas.clientWidth / SIDE;
    h.style.left = f.x * s + "px";
    h.style.top = f.y * s + "px";
    // The picture follows while dragging, as fast as the service draws it.
    sceneText.textContent = JSON.stringify(sceneForService(shownFormat()), null, 1);
    refresh();
  });

  function endDrag(e) {
    if (!drag || e.pointerId !== drag.pointer) return;
    const moved = drag.moved;
    drag = null;
    if (moved) changed(); else drawHandles();
  }
  handles.addEventListener("pointerup", endDrag);
  handles.addEventListener("pointercancel", endDrag);

  $("zoom").addEventListener("input", () => {
    if (selected < 0) return;
    const f = scene.faces[selected];
    const before = faceBox(f);
    f.zoom = Number($("zoom").value);
    // Zoom about the face's centre, as it looks.
    const after = faceBox(f);
    f.x = Math.round(f.x + (before.w - after.w) / 2);
    f.y = Math.round(f.y + (before.h - after.h) / 2);
    changed();
  });
  $("angle").addEventListener("input", () => {
    if (selected < 0) return;
    scene.faces[selected].angle = Number($("angle").value);
    changed();
  });
  $("flip").addEventListener("click", () => {
    if (selected < 0) return;
    scene.faces[selected].flipX = !scene.faces[selected].flipX;
    changed();
  });
  $("remove-face").addEventListener("click", () => {
    if (selected < 0) return;
    scene.faces.splice(selected, 1);
    selected = -1;
    changed();
  });
  window.addEventListener("resize", drawHandles);

  // ---- Picking bodies and faces ----

  function thumb(picture, onPick) {
    const b = document.createElement("button");
    b.type = "button";
    b.dataset.asset = picture.id;
    const img = document.createElement("img");
    // Ids are paths: each part is escaped, the slashes stay slashes.
    img.src = "/v1/assets/" + picture.id.split("/").map(encodeURIComponent).join("/");
    img.alt = "";
    img.loading = "lazy";
    b.appendChild(img);
    b.addEventListener("click", () => onPick(picture, b));
    return b;
  }

  function fillCategories(select, categories) {
    select.textContent = "";
    categories.forEach((c, i) => {
      const o = document.createElement("option");
      o.value = String(i);
      o.textContent = c.category;
      select.appendChild(o);
    });
  }

  function markChosenBody() {
    for (const b of $("bodies").children) b.classList.toggle("chosen", !!scene.body && b.dataset.asset === scene.body.asset);
  }

  function showBodies() {
    const list = $("bodies");
    list.textContent = "";
    const category = assets.bodies[Number($("body-category").value)];
    if (!category) return;
    const withFace = $("body-kind").value === "true";
    for (const p of category.pictures) {
      if (!!p.hasFace !== withFace) continue;
      list.appendChild(thumb(p, (picture) => {
        // A body fills the canvas's height, centred, as a body click places it.
        const zoom = Math.round(Math.min(1, (SIDE - 10) / Math.max(picture.width, picture.height)) * 100) / 100;
        scene.body = { asset: picture.id, zoom: zoom };
        markChosenBody();
        changed();
      }));
    }
    markChosenBody();
  }

  function showFaces() {
    const list = $("faces");
    list.textContent = "";
    const category = assets.faces[Number($("face-category").value)];
    if (!category) return;
    for (const p of category.pictures) {
      list.appendChild(thumb(p, (picture) => {
        if (scene.faces.length >= MAX_FACES) { say("At most " + MAX_FACES + " faces.", true); return; }
        const zoom = Math.round(Math.min(1, FACE_SIDE / Math.max(picture.width, picture.height)) * 100) / 100;
        const n = scene.faces.length;
        // New faces go to the upper middle, each a little beside the last.
        scene.faces.push({
          asset: picture.id,
          x: Math.round((SIDE - picture.width * zoom) / 2 + (n % 4) * 24),
          y: Math.round(32 + (n % 4) * 12),
          zoom: zoom, angle: 0, flipX: false,
        });
        selected = scene.faces.length - 1;
        changed();
      }));
    }
  }

  $("body-category").addEventListener("change", showBodies);
  $("body-kind").addEventListener("change", showBodies);
  $("face-category").addEventListener("change", showFaces);
  $("no-body").addEventListener("click", () => { scene.body = null; markChosenBody(); changed(); });

  // The two caption rows, one form.
  for (const [line, name] of [["top", "Top line"], ["bottom", "Bottom line"]]) {
    const row = $("caption-row").content.firstElementChild.cloneNode(true);
    row.dataset.line = line;
    const text = row.querySelector(".text");
    text.placeholder = name;
    text.setAttribute("aria-label", name);
    $("caption-rows").appendChild(row);
  }

  for (const row of document.querySelectorAll(".caption")) {
    row.querySelector(".text").addEventListener("input", changedByTyping);
    for (const c of row.querySelectorAll(".color, .outline, .outline-color, .fit")) c.addEventListener("change", changed);
    // Colour pickers report while the colour is dragged, too.
    for (const c of row.querySelectorAll('input[type="color"]')) c.addEventListener("input", changedByTyping);
  }

  // ---- Taking the picture ----

  $("download").addEventListener("click", () => {
    if (!shown) return;
    const a = document.createElement("a");
    a.href = shown.url;
    a.download = shown.format === "gif" ? "mugsmith.gif" : "mugsmith.jpg";
    document.body.appendChild(a);
    a.click();
    a.remove();
  });

  $("copy").addEventListener("click", async () => {
    if (!navigator.clipboard || !window.ClipboardItem) {
      say("This browser copies pictures only from a secure (https) page: use Download.", true);
      return;
    }
    try {
      // Clipboards take PNG pictures everywhere; the same scene, drawn as PNG.
      const png = compose(JSON.stringify(sceneForService("png")));
      await navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
      say("Copied.");
    } catch (e) {
      say("Not copied: " + e.message, true);
    }
  });

  // ---- Start ----

  async function start() {
    try {
      const response = await fetch("/v1/assets");
      if (!response.ok) throw new Error(await errorOf(response));
      assets = await response.json();
    } catch (e) {
      say("The pictures could not be listed: " + e.message, true);
      return;
    }
    for (const group of [assets.bodies, assets.faces])
      for (const c of group) for (const p of c.pictures) byId.set(p.id, p);
    fillCategories($("body-category"), assets.bodies);
    fillCategories($("face-category"), assets.faces);
    showBodies();
    showFaces();
    changed();
  }
  start();
})();
