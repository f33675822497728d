// A small HTTP server drawing the composer's scenes with @napi-rs/canvas, as
// a bot developer would write one: node's cluster with WORKERS processes,
// POST /v1/compose with a scene's JSON (pictures named by "asset", under
// ASSETS) answered with its JPEG. Prints "listening on 127.0.0.1:PORT".
//   node serve_skia.mjs ASSETS FONT_FILE WORKERS
import cluster from 'node:cluster';
import http from 'node:http';
import { readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { loadImage, GlobalFonts } from '@napi-rs/canvas';
import { drawScene } from './skia_scene.mjs';

const [assets, fontFile, workers] = process.argv.slice(2);

if (cluster.isPrimary) {
  const server = http.createServer();
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    let ready = 0;
    for (let i = 0; i < Number(workers); ++i)
      cluster.fork({ SKIA_PORT: String(port) }).on('message', () => {
        if (++ready === Number(workers)) process.stdout.write(`listening on 127.0.0.1:${port}\n`);
      });
    server.close();
  });
  process.on('SIGTERM', () => {
    for (const w of Object.values(cluster.workers)) w.kill();
    process.exit(0);
  });
} else {
  GlobalFonts.registerFromPath(fontFile, 'CaptionFont');
  // Every picture decoded at start, as the composer keeps its assets.
  const images = new Map();
  const walk = async (dir) => {
    for (const name of readdirSync(dir)) {
      const full = path.join(dir, name);
      if (statSync(full).isDirectory()) await walk(full);
      else if (name.endsWith('.png')) images.set(path.relative(assets, full), await loadImage(full));
    }
  };
  await walk(assets);
  http
    .createServer((req, res) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        try {
          const scene = JSON.parse(Buffer.concat(chunks).toString('utf8'));
          const jpeg = drawScene(scene, images).encodeSync('jpeg', scene.quality ?? 75);
          res.writeHead(200, { 'Content-Type': 'image/jpeg', 'Content-Length': jpeg.length });
          res.end(jpeg);
        } catch (e) {
          res.writeHead(400, { 'Content-Type': 'text/plain' });
          res.end(String(e));
        }
      });
    })
    .listen(Number(process.env.SKIA_PORT), '127.0.0.1', () => process.send('ready'));
}
