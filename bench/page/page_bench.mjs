// The composer service's page in Debian's chromium: the bytes of a first
// visit, and the time from a change of the fields to its picture on
// screen, on this machine and on a slow phone (150 ms, 1.6 Mbit/s down,
// 750 kbit/s up, the CPU four times slower). Prints "name: value" lines.
//
// usage: MUGSMITH_COMPOSE=... MUGSMITH_SOURCE_DIR=... node page_bench.mjs
import { launch, openPage, settled, startService } from "../../tests/compose/service/page/support.mjs";

const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];

// Bytes over the wire until the page is drawn and the network is quiet,
// without scrolling.
async function firstVisit(browser, service, profile) {
  const context = await browser.newContext({ ...(await import("../../tests/compose/service/page/support.mjs")).PROFILES[profile] });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.enable");
  let bytes = 0, thumbnails = 0;
  const urls = new Map();
  cdp.on("Network.requestWillBeSent", (e) => urls.set(e.requestId, e.request.url));
  cdp.on("Network.loadingFinished", (e) => {
    bytes += e.encodedDataLength;
    if (/\/v1\/assets\/.*\?size=/.test(urls.get(e.requestId) || "")) ++thumbnails;
  });
  await page.goto(service.url, { waitUntil: "networkidle" });
  await page.waitForTimeout(300);
  const first = { kb: bytes / 1024, thumbnails };
  // Again, as a user coming back: the files are asked for with their ETags.
  bytes = 0;
  await page.goto(service.url, { waitUntil: "networkidle" });
  await page.waitForTimeout(300);
  first.againKb = bytes / 1024;
  await context.close();
  return first;
}

// Milliseconds from a change to the picture of it on screen: the page's
// own clock, from the input event to the picture's load.
async function changeToPicture(page, changes) {
  const times = [];
  for (const change of changes) {
    await settled(page);
    const ms = await page.evaluate(async (c) => {
      const img = document.getElementById("preview");
      const start = performance.now();
      if (c.text !== undefined) {
        const field = document.querySelector('.caption[data-line="top"] .text');
        field.value = c.text;
        field.dispatchEvent(new Event("input", { bubbles: true }));
      } else {
        document.querySelectorAll("#faces .thumb")[c.face].click();
      }
      const wanted = JSON.stringify(window.mugsmith.scene());
      await new Promise((resolve) => {
        const check = () => (img.dataset.scene === wanted && img.complete ? resolve() : requestAnimationFrame(check));
        check();
      });
      return performance.now() - start;
    }, change);
    times.push(ms);
  }
  return median(times);
}

const changes = [
  { text: "我就静静地看着你" }, { face: 1 }, { text: "不说话" }, { face: 3 }, { text: "好的好的" },
  { face: 5 }, { text: "今天也要加油鸭" }, { face: 0 }, { text: "？？？" }, { text: "就这" }, { face: 2 },
];

const browser = await launch();
const service = await startService();
try {
  for (const profile of ["phone", "desktop"]) {
    const v = await firstVisit(browser, service, profile);
    console.log(`page_first_visit_${profile}_kb: ${v.kb.toFixed(1)} (goal <= 150)`);
    console.log(`page_first_visit_${profile}_thumbnails: ${v.thumbnails}`);
    console.log(`page_second_visit_${profile}_kb: ${v.againKb.toFixed(1)}`);
  }
  for (const [name, slow] of [["local", false], ["slow_phone", true]]) {
    const page = await openPage(browser, service, slow ? "phone" : "desktop");
    await page.waitForSelector("#bodies .thumb");
    await page.locator("#bodies .thumb").first().click();
    await settled(page);
    if (slow) {
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("Network.emulateNetworkConditions",
        { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8 });
      await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
    }
    // A face picked is drawn at once; typing is drawn after a pause of
    // 200 ms, which is part of what a user waits for.
    const faces = changes.filter((c) => c.face !== undefined), texts = changes.filter((c) => c.text !== undefined);
    console.log(`page_face_to_picture_${name}_ms: ${(await changeToPicture(page, faces)).toFixed(0)}`);
    console.log(`page_typing_to_picture_${name}_ms: ${(await changeToPicture(page, texts)).toFixed(0)}`);
    await page.context().close();
  }
} finally {
  await browser.close();
  await service.stop();
}
