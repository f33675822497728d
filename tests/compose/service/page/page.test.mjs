// The composer service's page in Debian's chromium, headless, at a desktop's
// and a phone's size (with touch), against a real mugsmith-compose --serve
// on loopback: what a user does, what the page shows and what it saves.
//
// usage: MUGSMITH_COMPOSE=... MUGSMITH_SOURCE_DIR=... node page.test.mjs
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  axe, between, centreOf, compose, download, frontDoor, launch, openPage, sceneOf, settled, shownBytes, startService, touchPath, which,
  SOURCE_DIR,
} from "./support.mjs";

if (!which("chromium")) {
  console.log("SKIPPED: not installed: chromium (scripts/install-deps installs it)");
  process.exit(77);
}

const PHOTO = path.join(SOURCE_DIR, "tests/faces/photos/grace_hopper_512x512.jpg");
const TWO_PEOPLE = path.join(SOURCE_DIR, "tests/faces/photos/2008_001322.jpg");

let browser, service;
before(async () => {
  browser = await launch();
  service = await startService();
});
after(async () => {
  await browser.close();
  await service.stop();
});

const press = (profile) => (locator) => (profile === "phone" ? locator.tap() : locator.click());
const scaleOf = (page) => page.evaluate(() => document.getElementById("canvas").clientWidth / 400);

// Drags from the point of `locator` at the fractions `at` of its box.
async function drag(page, profile, locator, dx, dy, at = [0.5, 0.5]) {
  const box = await locator.boundingBox();
  const x = box.x + box.width * at[0], y = box.y + box.height * at[1];
  if (profile === "phone") return touchPath(page, between([[x, y]], [[x + dx, y + dy]], 8));
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= 8; ++i) await page.mouse.move(x + dx * i / 8, y + dy * i / 8);
  await page.mouse.up();
}

async function inView(page, selector) {
  const box = await page.locator(selector).boundingBox();
  const height = page.viewportSize().height;
  return box.y >= -1 && box.y + box.height <= height + 1;
}

for (const profile of ["desktop", "phone"]) {
  describe(profile, () => {
    test("a picture from a template, faces and two lines: dragged, undone, linked and saved as shown", async () => {
      const page = await openPage(browser, service, profile);
      const tap = press(profile);
      // Chinese first; English by the switch; back.
      assert.equal(await page.locator("html").getAttribute("lang"), "zh-CN");
      assert.equal(await page.locator("#download").textContent(), "保存");
      assert.equal(await page.locator("#clear").textContent(), "清空画板");
      await tap(page.locator("#lang"));
      assert.equal(await page.locator("#download").textContent(), "Save");
      await tap(page.locator("#lang"));
      assert.equal(await page.locator("#download").textContent(), "保存");
      // A blank picture is not saved.
      await page.waitForSelector("#bodies .thumb");
      assert.ok(await page.locator("#download").isDisabled());
      assert.ok(await page.locator("#blank-hint").isVisible());

      await tap(page.locator("#bodies .thumb").first());
      if (profile === "phone") assert.ok(await inView(page, "#canvas"), "the picture is in view after picking a template");
      for (const n of [0, 1, 2]) await tap(page.locator("#faces .thumb").nth(n));
      if (profile === "phone") assert.ok(await inView(page, "#canvas"), "the picture is in view after picking faces");
      let scene = await sceneOf(page);
      assert.equal(scene.faces.length, 3);
      for (let i = 0; i < 3; ++i)
        for (let k = i + 1; k < 3; ++k)
          assert.ok(Math.hypot(scene.faces[i].x - scene.faces[k].x, scene.faces[i].y - scene.faces[k].y) >= 50,
            "new faces are spread out: " + JSON.stringify(scene.faces));
      // Thumbnails say what they are and which are used.
      assert.match(await page.locator("#faces .thumb").nth(1).getAttribute("aria-label"), /已用/);
      assert.match(await page.locator("#bodies .thumb").first().getAttribute("aria-label"), /熊猫人 站着.*已选/);

      // Each line's controls are named for their line.
      for (const line of ["上句", "下句"])
        for (const name of ["的文字", "颜色", "描边", "描边颜色", "对齐", "字号", "自动缩小到框里", "白字黑边"])
          assert.equal(await page.getByLabel(line + name, { exact: true }).count(), 1, line + name);
      await page.locator('.caption[data-line="top"] .text').fill("我就静静地看着你");
      if (profile === "phone") assert.ok(await inView(page, "#canvas"), "the picture is in view while typing");
      await page.locator('.caption[data-line="bottom"] .text').fill("不说话");
      await page.locator('.caption[data-line="bottom"] .white-on-black').click();
      scene = await settled(page);
      assert.deepEqual(scene.bottom, { text: "不说话", color: "#ffffff", outline: { color: "#000000", width: 3 }, align: "center" });
      assert.deepEqual(await shownBytes(page), await compose(service, scene), "the picture shown is the service's");
      assert.match(await page.locator("#preview").getAttribute("alt"), /熊猫人 站着.*3 张脸.*我就静静地看着你.*不说话/);
      await page.locator('.caption[data-line="top"] .align').selectOption("left");
      assert.equal((await settled(page)).top.align, undefined, "left is the scene's own default");

      // The top line's box dragged on the picture, then sized by its grip.
      const scale = await scaleOf(page);
      // Grabbed where no face covers it, away from its grip.
      const free = await page.evaluate(() => {
        const box = document.querySelector('.caption-box[data-line="top"]');
        const r = box.getBoundingClientRect();
        for (let fy = 0.1; fy < 0.8; fy += 0.1)
          for (let fx = 0.05; fx < 0.8; fx += 0.05)
            if (document.elementFromPoint(r.x + r.width * fx, r.y + r.height * fy) === box) return [fx, fy];
        return null;
      });
      assert.ok(free, "some of the caption box is not under a face");
      await drag(page, profile, page.locator('.caption-box[data-line="top"]'), 20 * scale, 30 * scale, free);
      scene = await settled(page);
      assert.deepEqual(scene.top.box, [76, 62, 304, 104]);
      await drag(page, profile, page.locator('.caption-box[data-line="top"] .grip'), -40 * scale, 10 * scale);
      scene = await settled(page);
      assert.deepEqual(scene.top.box, [76, 62, 264, 114]);

      // A face dragged by 40 and 10, then the drag undone and redone.
      const before = (await sceneOf(page)).faces[0];
      await drag(page, profile, page.locator(".face").first(), 40 * scale, 10 * scale);
      const moved = (await settled(page)).faces[0];
      assert.ok(Math.abs(moved.x - before.x - 40) <= 1 && Math.abs(moved.y - before.y - 10) <= 1, JSON.stringify([before, moved]));
      await tap(page.locator("#undo"));
      assert.deepEqual((await settled(page)).faces[0], before, "one undo step takes the whole drag back");
      await tap(page.locator("#redo"));
      scene = await settled(page);
      assert.deepEqual(scene.faces[0], moved);

      // The link brings the picture back.
      await page.waitForFunction(() => location.hash.length > 10);
      await page.waitForTimeout(400);
      await page.reload();
      assert.deepEqual(await settled(page), scene, "a reload brings the same picture back");

      // What is saved is what POST /v1/compose makes of the page's scene.
      const saved = await download(page, () => tap(page.locator("#download")));
      assert.equal(saved.name, "mugsmith.jpg");
      assert.deepEqual(saved.bytes, await compose(service, scene));
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });

    test("a face from a photo: sent once, picked on the photo, styled, put on the picture, saved", async () => {
      const page = await openPage(browser, service, profile);
      const tap = press(profile);
      const posts = [];
      page.on("request", (r) => { if (r.method() === "POST") posts.push({ url: r.url(), body: r.postData() || "" }); });
      await page.waitForSelector("#bodies .thumb");
      await tap(page.locator("#bodies .thumb").first());
      await page.locator("#photo-file").setInputFiles(TWO_PEOPLE);
      await page.waitForSelector(".photo-face >> nth=1");
      const found = await page.locator(".photo-face").count();
      assert.ok(found >= 2, "both people's faces are shown on the photo");
      assert.match(await page.locator("#photo-status").textContent(), new RegExp("找到 " + found + " 张脸"));
      await tap(page.locator(".photo-face").nth(1));
      assert.equal(await page.locator(".photo-face").nth(1).getAttribute("aria-pressed"), "true");
      await tap(page.locator('input[name="style"][value="ink"]'));
      await page.locator("#threshold").fill("90");
      await page.waitForFunction(() => document.getElementById("face-preview").src.startsWith("blob:"));
      await tap(page.locator("#add-photo-face"));
      const scene = await settled(page);
      assert.equal(scene.faces.length, 1);
      const face = scene.faces[0];
      assert.equal(face["face-index"], 1);
      assert.equal(face.style, "ink");
      assert.equal(face.threshold, 90);
      assert.match(face.photo.upload, /^[0-9a-f]{64}$/);
      // The face lands in the template's slot when it has one, else at the top middle.
      const body = await page.evaluate(async (id) => {
        const l = await (await fetch("/v1/assets")).json();
        return l.bodies.flatMap((c) => c.pictures).find((p) => p.id === id);
      }, scene.body.asset);
      const size = await page.evaluate(() => {
        const f = document.querySelector(".face");
        return [f.offsetLeft + f.offsetWidth / 2, f.offsetTop + f.offsetHeight / 2];
      });
      const scale = await scaleOf(page);
      const centre = body.slots && body.slots.length
        ? [20 + body.slots[0].x * scene.body.zoom, 20 + body.slots[0].y * scene.body.zoom] : [200, 70];
      assert.ok(Math.hypot(size[0] / scale - centre[0], size[1] / scale - centre[1]) < 3, JSON.stringify([size, centre]));
      // The photo went to the service once; the pictures name it by its id.
      assert.equal(posts.filter((p) => p.url.endsWith("/v1/faces")).length, 1);
      assert.ok(posts.length >= 3);
      assert.ok(posts.every((p) => p.body.length < 4000), "no request but the first carries the photo");
      assert.ok(await page.locator("#link-note").isVisible(), "the page says the link leaves the photo out");
      const saved = await download(page, () => tap(page.locator("#download")));
      assert.deepEqual(saved.bytes, await compose(service, scene));
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });

    test("axe-core finds no critical or serious violations, blank or full", async () => {
      const page = await openPage(browser, service, profile);
      await page.waitForSelector("#bodies .thumb");
      const blank = await axe(page);
      await page.locator("#bodies .thumb").first().click();
      await page.locator("#faces .thumb").first().click();
      await page.locator('.caption[data-line="top"] .text').fill("好");
      await page.locator("#photo-file").setInputFiles(PHOTO);
      await page.waitForSelector("#add-photo-face");
      await settled(page);
      const full = await axe(page);
      for (const [name, violations] of [["blank", blank], ["full", full]]) {
        console.log("axe " + profile + " " + name + ": " + (violations.length
          ? violations.map((v) => v.id + " (" + v.impact + ", " + v.nodes.length + ")").join(", ") : "no violations"));
        const bad = violations.filter((v) => v.impact === "critical" || v.impact === "serious");
        assert.deepEqual(bad, [], name + " page");
      }
      await page.context().close();
    });
  });
}

describe("phone", () => {
  test("a pinch zooms and turns a face, a swipe off the faces scrolls, every target is 44 px", async () => {
    const page = await openPage(browser, service, "phone");
    await page.waitForSelector("#bodies .thumb");
    await page.locator("#bodies .thumb").first().tap();
    await page.locator("#faces .thumb").first().tap();
    const before = (await settled(page)).faces[0];
    const [x, y] = await centreOf(page.locator(".face").first());
    // Two fingers 30 px apart, then 60 px apart and turned a quarter.
    await touchPath(page, between([[x - 15, y], [x + 15, y]], [[x, y - 30], [x, y + 30]], 10));
    const after = (await settled(page)).faces[0];
    assert.ok(Math.abs(after.zoom / before.zoom - 2) < 0.05, "zoomed twice: " + JSON.stringify([before, after]));
    assert.ok(Math.abs(after.angle - 90) < 2, "turned a quarter: " + after.angle);
    // The face keeps its centre: the fingers' middle stayed where it was.
    const centre = (f) => [f.x + 120 * f.zoom, f.y + 120 * f.zoom];
    assert.ok(Math.hypot(centre(after)[0] - centre(before)[0], centre(after)[1] - centre(before)[1]) <= 2,
      JSON.stringify([before, after]));

    // Targets: each visible button, field and slider, or its label, is 44 x 44.
    const small = await page.evaluate(() => {
      const out = [];
      for (const e of document.querySelectorAll("button, select, input, .file-button")) {
        if (e.closest(".visually-hidden") || e.closest("[hidden]") || e.classList.contains("photo-face")) continue;
        const r = (e.closest("label") || e).getBoundingClientRect();
        const own = e.getBoundingClientRect();
        if (own.width === 0 && e.type !== "file") continue;
        if (e.type === "file") continue; // the whole label is the target
        if (r.width < 44 || r.height < 44) out.push((e.id || e.className || e.tagName) + " " + r.width + "x" + r.height);
      }
      return out;
    });
    assert.deepEqual(small, []);

    // A swipe on the picture off the faces scrolls the page.
    await page.evaluate(() => window.scrollTo(0, 0));
    const box = await page.locator("#canvas").boundingBox();
    const sx = box.x + box.width - 12, sy = box.y + box.height - 12;
    const scrolled = await page.evaluate(() => window.scrollY);
    await touchPath(page, between([[sx, sy]], [[sx, sy - 250]], 10));
    await page.waitForFunction((was) => window.scrollY > was + 50, scrolled);
    assert.ok(await inView(page, "#canvas"), "the picture stays in view while the page scrolls");
    await page.context().close();
  });

  test("on a slow network (150 ms, 1.6 Mbit/s) Save gives the picture of the fields, never an older one", async () => {
    const page = await openPage(browser, service, "phone");
    await page.waitForSelector("#bodies .thumb");
    await page.locator("#bodies .thumb").first().tap();
    await page.locator("#faces .thumb").first().tap();
    await settled(page);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Network.emulateNetworkConditions",
      { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8 });
    for (const text of ["一", "二二", "三三三", "四四四四", "五五五五五", "六六六六六六"]) {
      if (text === "一") {
        // A picture that takes a while says it is being drawn, until it is shown.
        await page.evaluate(() => {
          const sign = document.getElementById("drawing");
          window.signShown = [];
          new MutationObserver(() => { if (!sign.hidden) window.signShown.push(sign.textContent); })
            .observe(sign, { attributes: true });
        });
        await page.locator('.caption[data-line="top"] .text').fill(text);
        await settled(page);
        assert.deepEqual(await page.evaluate(() => window.signShown), ["正在画…"]);
        assert.ok(await page.locator("#drawing").isHidden());
        continue;
      }
      await page.locator('.caption[data-line="top"] .text').fill(text);
      await page.waitForTimeout(300);
      const saved = await download(page, () => page.locator("#download").tap());
      const scene = await sceneOf(page);
      assert.equal(scene.top.text, text);
      assert.deepEqual(saved.bytes, await compose(service, scene), "the saved picture has the caption " + text);
    }
    await cdp.detach();
    await page.context().close();
  });
});

describe("desktop", () => {
  test("the service stopped and started again: the page says so, cannot save, and draws again by itself", async () => {
    const own = await startService();
    const page = await openPage(browser, own, "desktop");
    await page.waitForSelector("#bodies .thumb");
    await page.locator("#bodies .thumb").first().click();
    await page.locator("#photo-file").setInputFiles(PHOTO);
    await page.waitForSelector("#add-photo-face:visible");
    await page.locator("#add-photo-face").click();
    await settled(page);
    const port = own.port;
    assert.equal(await own.stop(), 0);
    await page.locator('.caption[data-line="top"] .text').fill("服务停了");
    await page.waitForFunction(() => document.getElementById("status").textContent.includes("连不上制图服务"));
    assert.ok(await page.locator("#download").isDisabled(), "Save is disabled while the service cannot be reached");
    assert.ok(await page.locator("#status").evaluate((e) => e.classList.contains("error")));
    // Back on the same port: the page sees it, sends the photo it held
    // again (the new service never had it) and draws the current fields.
    const again = await startService(port);
    try {
      const scene = await settled(page, 30000);
      assert.equal(scene.top.text, "服务停了");
      assert.match(await page.locator("#status").textContent(), /又能用了/);
      assert.ok(await page.locator("#download").isEnabled());
      const saved = await download(page, () => page.locator("#download").click());
      assert.deepEqual(saved.bytes, await compose(again, scene));
    } finally {
      await page.context().close();
      await again.stop();
    }
  });

  test("a picture made with the keyboard alone", async () => {
    const page = await openPage(browser, service, "desktop");
    await page.waitForSelector("#faces .thumb");
    const focusOn = async (selector) => {
      for (let i = 0; i < 200; ++i) {
        if (await page.evaluate((s) => document.activeElement && document.activeElement.matches(s), selector)) return;
        await page.keyboard.press("Tab");
      }
      throw new Error("Tab never reached " + selector);
    };
    await focusOn("#bodies .thumb");
    await page.keyboard.press("Enter");
    await focusOn("#faces .thumb");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    const placed = (await settled(page)).faces;
    assert.equal(placed.length, 2);
    await focusOn(".face");
    assert.match(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), /第 1 张脸/);
    for (const key of ["ArrowRight", "ArrowRight", "Shift+ArrowDown", "Equal", "BracketRight", "PageUp"])
      await page.keyboard.press(key);
    let scene = await settled(page);
    // The first face moved right 2 and down 10, grew, turned 5 degrees and went above the second.
    const moved = scene.faces[1];
    assert.equal(moved.asset, placed[0].asset);
    assert.equal(moved.angle, 5);
    assert.ok(Math.abs(moved.zoom / placed[0].zoom - 1.05) < 0.01);
    // The zoom slider pulled away and back leaves the face where it was.
    const zoomWas = await page.locator("#zoom").inputValue();
    await page.locator("#zoom").fill(zoomWas);
    const atSlider = (await settled(page)).faces[1];
    for (const v of ["-2.5", "1.2", "-0.3", zoomWas]) await page.locator("#zoom").fill(v);
    assert.deepEqual((await settled(page)).faces[1], atSlider);
    await page.locator(".face").nth(1).focus();
    await page.keyboard.press("Delete");
    scene = await settled(page);
    assert.equal(scene.faces.length, 1);
    await page.keyboard.press("Control+z");
    scene = await settled(page);
    assert.equal(scene.faces.length, 2);
    await focusOn('.caption[data-line="top"] .text');
    await page.keyboard.type("键盘做的");
    await focusOn("#download");
    const saved = await download(page, () => page.keyboard.press("Enter"));
    scene = await sceneOf(page);
    assert.equal(scene.top.text, "键盘做的");
    assert.deepEqual(saved.bytes, await compose(service, scene));
    await page.context().close();
  });

  test("Save names the file by the kind of picture the service answered", async () => {
    // The page asks for JPEG or GIF; the scene it sends is made to ask for
    // each format on its way, so the real service answers with each type.
    for (const [format, name] of [["png", "mugsmith.png"], ["webp", "mugsmith.webp"], ["jpeg", "mugsmith.jpg"]]) {
      const page = await openPage(browser, service, "desktop");
      await page.route("**/v1/compose", (route) => {
        const s = JSON.parse(route.request().postData());
        route.continue({ postData: JSON.stringify({ ...s, format }) });
      });
      await page.waitForSelector("#bodies .thumb");
      await page.locator("#bodies .thumb").first().click();
      const scene = await settled(page);
      const saved = await download(page, () => page.locator("#download").click());
      assert.equal(saved.name, name, format);
      assert.deepEqual(saved.bytes, await compose(service, { ...scene, format }), format);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  });

  test("Copy of a moving picture says browsers copy stills, and is off on plain HTTP from afar; a bad link opens a blank picture", async () => {
    const page = await openPage(browser, service, "desktop");
    await page.waitForSelector("#faces .thumb");
    const moving = await page.evaluate(async () => {
      const l = await (await fetch("/v1/assets")).json();
      return l.faces.flatMap((c) => c.pictures).find((p) => p.animated);
    });
    assert.ok(moving, "the starter pack has a moving face");
    const category = moving.id.split("/")[1];
    await page.locator("#face-category").selectOption({ label: category });
    await page.locator(`.thumb[data-asset="${moving.id}"]`).click();
    assert.match(await page.locator(`.thumb[data-asset="${moving.id}"]`).getAttribute("aria-label"), /会动/);
    const scene = await settled(page);
    assert.equal(scene.format, "gif");
    await page.locator("#copy").click();
    assert.match(await page.locator("#status").textContent(), /只能复制静态图片/);
    const saved = await download(page, () => page.locator("#download").click());
    assert.equal(saved.name, "mugsmith.gif");
    assert.deepEqual(saved.bytes, await compose(service, scene));

    // A page of plain HTTP from another host (a name that leads to
    // loopback here) is no secure context: Copy is off and says why.
    const remote = await launch(["--host-resolver-rules=MAP mugsmith.test 127.0.0.1"]);
    try {
      const far = await openPage(remote, service, "desktop", { url: "http://mugsmith.test:" + service.port + "/" });
      await far.waitForSelector("#faces .thumb");
      await far.locator("#faces .thumb").first().click();
      await settled(far);
      assert.ok(await far.locator("#download").isEnabled());
      assert.ok(await far.locator("#copy").isDisabled());
      assert.match(await far.locator("#copy").getAttribute("title"), /https/);
    } finally {
      await remote.close();
    }

    await page.goto(service.url + "#s=notascene");
    await page.reload();
    await page.waitForFunction(() => document.getElementById("status").textContent.includes("链接里的图读不出来"));
    assert.ok(await page.locator("#download").isDisabled());
    await page.context().close();
  });

  test("a second visit takes the page's files from the cache; thumbnails come at the size shown", async () => {
    const page = await openPage(browser, service, "desktop");
    await page.waitForSelector("#bodies .thumb img");
    await page.waitForFunction(() => [...document.querySelectorAll("#bodies .thumb img")].every((i) => i.complete));
    const sizes = await page.evaluate(() => [...document.querySelectorAll("#bodies .thumb img")].map((i) => [i.src, i.naturalWidth, i.naturalHeight]));
    for (const [src, w, h] of sizes) {
      assert.match(src, /\?size=72$/);
      assert.ok(Math.max(w, h) <= 96 && Math.max(w, h) >= 72, src + " is " + w + "x" + h);
    }
    const seen = new Map();
    page.on("response", async (r) => seen.set(new URL(r.url()).pathname,
      { status: r.status(), asked: (await r.request().allHeaders())["if-none-match"], etag: r.headers().etag }));
    await page.goto(service.url);
    await page.waitForSelector("#bodies .thumb");
    // The browser asks again with the ETag it holds; the files come back
    // 304 (the document's 304 is reported as the cached 200).
    assert.ok(seen.get("/").asked, "the page is asked for with its ETag");
    for (const file of ["/v1/page/page.js", "/v1/page/page.css", "/v1/page/texts.js", "/v1/page/scene.js", "/v1/page/service.js"]) {
      assert.equal(seen.get(file).status, 304, file + " is sent again only when it changed");
      assert.equal(seen.get(file).asked, seen.get(file).etag);
    }
    await page.context().close();
  });

  test("English for a browser that prefers it; templates found by words; a photo dropped or pasted", async () => {
    const page = await openPage(browser, service, "desktop", { locale: "en-US" });
    await page.waitForSelector("#bodies .thumb");
    assert.equal(await page.locator("html").getAttribute("lang"), "en");
    assert.equal(await page.locator("#download").textContent(), "Save");
    const all = await page.locator("#bodies .thumb").count();
    await page.locator("#search").fill("豆豆");
    await page.waitForFunction((n) => document.querySelectorAll("#bodies .thumb").length !== n, all);
    const found = await page.locator("#bodies .thumb").evaluateAll((l) => l.map((b) => b.dataset.asset));
    assert.ok(found.length > 0 && found.every((id) => id.startsWith("body/豆豆人/")), JSON.stringify(found));
    await page.locator("#search").fill("no such template");
    await page.waitForSelector("#search-note:visible");
    assert.match(await page.locator("#search-note").textContent(), /Nothing found for “no such template”/);
    await page.locator("#search").fill("");
    await page.waitForFunction((n) => document.querySelectorAll("#bodies .thumb").length === n, all);

    const photo = readFileSync(PHOTO).toString("base64");
    for (const how of ["drop", "paste"]) {
      await page.evaluate(async ([bytes, how]) => {
        document.getElementById("photo-faces").textContent = "";
        const data = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([data], "me.jpg", { type: "image/jpeg" }));
        if (how === "drop") document.getElementById("photo-panel").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        else document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
      }, [photo, how]);
      await page.waitForSelector(".photo-face", { timeout: 20000 });
      assert.match(await page.locator("#photo-status").textContent(), /Faces found: 1\./, how);
    }
    await page.context().close();
  });

  test("without JavaScript the page says it needs it and shows no controls", async () => {
    const page = await openPage(browser, service, "desktop", { javaScriptEnabled: false });
    assert.ok(await page.locator(".noscript").isVisible());
    assert.match(await page.locator(".noscript").textContent(), /需要|要用 JavaScript/);
    assert.equal(await page.locator("button:visible").count(), 0);
    await page.context().close();
  });
});


describe("behind nginx", () => {
  test("README's front-door layout gives the page an address of its own, and the page works there", async (t) => {
    const folder = mkdtempSync(path.join(os.tmpdir(), "mugsmith-nginx-"));
    const door = await frontDoor(service, folder);
    if (!door) return t.skip("nginx is not installed");
    try {
      const page = await openPage(browser, service, "desktop", { url: door.url + "/v1/page/" });
      await page.waitForSelector("#bodies .thumb");
      await page.locator("#bodies .thumb").first().click();
      await page.locator("#faces .thumb").first().click();
      await page.locator('.caption[data-line="top"] .text').fill("前门");
      const scene = await settled(page);
      assert.deepEqual(await shownBytes(page), await compose(service, scene));
      assert.deepEqual(page.errors, []);
      await page.context().close();
    } finally {
      await door.stop();
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
