// What the page's tests share: a real mugsmith-compose --serve on a free
// loopback port, Debian's chromium driven by Playwright, the two screen
// profiles, and waits on what the page shows.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import path from "node:path";
import { createRequire } from "node:module";
import { chromium } from "playwright-core";

const require = createRequire(import.meta.url);
export const AXE_SOURCE = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
export const COMPOSE = process.env.MUGSMITH_COMPOSE;
export const SOURCE_DIR = process.env.MUGSMITH_SOURCE_DIR;

export function which(program) {
  try {
    return execFileSync("sh", ["-c", "command -v " + program], { encoding: "utf8" }).trim() || null;
  } catch (e) {
    return null;
  }
}

// One service; `port` 0 takes a free one. stop() ends it with SIGTERM.
export async function startService(port = 0, args = []) {
  const child = spawn(COMPOSE, ["--serve", "--port", String(port), ...args], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; });
  const line = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("the service did not start: " + stderr)), 20000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /listening on [^\n]*:(\d+)\n/.exec(out);
      if (m) { clearTimeout(timer); resolve(m); }
    });
    child.on("exit", (code) => { clearTimeout(timer); reject(new Error("the service ended (" + code + "): " + stderr)); });
  });
  const service = {
    port: Number(line[1]),
    url: "http://127.0.0.1:" + line[1] + "/",
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve(child.exitCode);
      child.once("exit", (code) => resolve(code));
      child.kill("SIGTERM");
    }),
  };
  return service;
}

export async function compose(service, scene) {
  const r = await fetch("http://127.0.0.1:" + service.port + "/v1/compose", {
    method: "POST", headers: { "Content-Type": "application/json" }, body: typeof scene === "string" ? scene : JSON.stringify(scene),
  });
  if (!r.ok) throw new Error("POST /v1/compose answered " + r.status + ": " + await r.text());
  return Buffer.from(await r.arrayBuffer());
}

export async function launch(args = []) {
  const executablePath = which("chromium");
  if (!executablePath) return null;
  // As root chromium runs only without its sandbox; for other users it keeps it.
  const root = process.getuid?.() === 0;
  return chromium.launch({
    executablePath,
    chromiumSandbox: !root,
    args: [...(root ? ["--no-sandbox"] : []), "--disable-gpu", "--disable-dev-shm-usage", ...args],
  });
}

export const PROFILES = {
  desktop: { viewport: { width: 1280, height: 800 }, locale: "zh-CN" },
  phone: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true, locale: "zh-CN" },
};

export async function openPage(browser, service, profile, options = {}) {
  const context = await browser.newContext({ ...PROFILES[profile], acceptDownloads: true, ...options });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(options.url || service.url);
  return page;
}

// The scene the page holds now, as it sends it.
export const sceneOf = (page) => page.evaluate(() => window.mugsmith.scene());

// Waits until the picture on screen is the one of the scene the page holds.
export async function settled(page, timeout = 20000) {
  await page.waitForFunction(() => {
    const img = document.getElementById("preview");
    return window.mugsmith && window.mugsmith.shown() === JSON.stringify(window.mugsmith.scene()) &&
      img.complete && (!img.getAttribute("src") || img.naturalWidth > 0);
  }, null, { timeout });
  return sceneOf(page);
}

export async function shownBytes(page) {
  const encoded = await page.evaluate(async () => {
    const r = await fetch(document.getElementById("preview").src);
    const bytes = new Uint8Array(await r.arrayBuffer());
    let s = "";
    for (const b of bytes) s += String.fromCharCode(b);
    return btoa(s);
  });
  return Buffer.from(encoded, "base64");
}

export async function download(page, click) {
  const [d] = await Promise.all([page.waitForEvent("download", { timeout: 30000 }), click()]);
  const stream = await d.createReadStream();
  const chunks = [];
  for await (const c of stream) chunks.push(c);
  return { name: d.suggestedFilename(), bytes: Buffer.concat(chunks) };
}

// Touches through the browser's own touch events (Playwright's touchscreen
// only taps): each step is a list of [x, y] points, one per finger.
export async function touchPath(page, steps) {
  const cdp = await page.context().newCDPSession(page);
  const points = (step) => step.map(([x, y], id) => ({ x, y, id, radiusX: 4, radiusY: 4, force: 1 }));
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: points(steps[0]) });
  for (const s of steps.slice(1)) await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: points(s) });
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await cdp.detach();
  // A finger is not back on the screen at once: a tap sooner than the
  // browser's double-tap time after the lift gives no click.
  await page.waitForTimeout(350);
}

export function between(a, b, n) {
  return Array.from({ length: n + 1 }, (_, i) => a.map((p, k) => [p[0] + (b[k][0] - p[0]) * i / n, p[1] + (b[k][1] - p[1]) * i / n]));
}

export async function centreOf(locator) {
  const box = await locator.boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

export async function axe(page) {
  await page.addScriptTag({ content: AXE_SOURCE });
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
  return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")) }));
}

// README's front-door nginx layout (the site at /, the composer at /v1/)
// on loopback in front of `service`, the site's place left empty. Returns
// its address and stop(); null when nginx is not installed.
export async function frontDoor(service, folder) {
  const nginx = "/usr/sbin/nginx";
  if (!existsSync(nginx)) return null;
  const readme = readFileSync(path.join(SOURCE_DIR, "README.md"), "utf8");
  const blocks = [...readme.matchAll(/```nginx\n([\s\S]*?)```/g)].map((m) => m[1]).filter((b) => b.includes("location /v1/"));
  if (blocks.length !== 1) throw new Error("README should hold one nginx block with a location /v1/");
  const port = await freePort();
  let config = blocks[0]
    .replace(/listen [^;]*;/, "listen 127.0.0.1:" + port + ";")
    .replace(/(location \/v1\/ \{ proxy_pass http:\/\/)[^;]*;/, "$1127.0.0.1:" + service.port + ";")
    .replace(/(location \/ +\{ proxy_pass http:\/\/)[^;]*;/, "$1127.0.0.1:9;");
  const temp = ["client_body", "proxy", "fastcgi", "uwsgi", "scgi"].map((t) => `  ${t}_temp_path ${folder}/${t};\n`).join("");
  const user = process.getuid() === 0 ? "user root root;\n" : "";
  writeFileSync(path.join(folder, "nginx.conf"), `${user}worker_processes 1;\ndaemon off;\npid ${folder}/nginx.pid;\n` +
    `error_log ${folder}/error.log warn;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n${temp}${config}}\n`);
  const child = spawn(nginx, ["-p", folder, "-e", path.join(folder, "error.log"), "-c", path.join(folder, "nginx.conf")],
    { stdio: "ignore" });
  const url = "http://127.0.0.1:" + port;
  for (let i = 0; i < 200; ++i) {
    try { if ((await fetch(url + "/v1/health")).ok) break; } catch (e) { /* not up yet */ }
    if (child.exitCode !== null) throw new Error("nginx ended: " + readFileSync(path.join(folder, "error.log"), "utf8"));
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    url,
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once("exit", resolve);
      child.kill("SIGQUIT");
    }),
  };
}

function freePort() {
  return new Promise((resolve) => {
    const s = createServer();
    s.listen(0, "127.0.0.1", () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}
