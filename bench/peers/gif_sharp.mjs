// sharp (libvips and its GIF writer) making the animated GIF of the frames
// the GIF benchmark gives Mugsmith's encoder, with sharp's own defaults.
//   node gif_sharp.mjs FRAMES.tif DELAY_MS OUT.gif
// FRAMES.tif: the truecolour frames as the pages of one TIFF. Prints the
// milliseconds of the encoding (one thread, as Mugsmith's).
import sharp from 'sharp';

const [frames, delay, out] = process.argv.slice(2);
sharp.concurrency(1);
const input = sharp(frames, { pages: -1 });
const { pages } = await input.metadata();
const start = process.hrtime.bigint();
await input.gif({ delay: Array(pages).fill(Number(delay)), loop: 0 }).toFile(out);
process.stdout.write(`${(Number(process.hrtime.bigint() - start) / 1e6).toFixed(1)}\n`);
