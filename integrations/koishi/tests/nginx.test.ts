import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { ChildProcess, spawn } from 'node:child_process'
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { App } from 'koishi'
import { startBot } from './support/bot'
import { closedPort, CountingProxy, FileServer, Service, startCountingProxy, startFileServer, startService } from './support/servers'
import { decode, imageOf, photo } from './support/pictures'
import { bodies, pandaId } from './support/scenes'

const NGINX = '/usr/sbin/nginx'

// The README's nginx layout with its two services and its address put on
// the test's ports.
function nginxConfig(folder: string, listen: number, backends: number[]) {
  const readme = readFileSync(resolve(__dirname, '../../README.md'), 'utf8')
  const blocks = [...readme.matchAll(/```nginx\n([\s\S]*?)```/g)].map((m) => m[1]).filter((b) => b.includes('upstream '))
  assert.equal(blocks.length, 1, 'the README holds one nginx layout')
  let servers = 0
  let config = blocks[0].replace(/server 127\.0\.0\.1:\d+/g, () => `server 127.0.0.1:${backends[servers++]}`)
  assert.equal(servers, backends.length, 'the layout names two services')
  let listens = 0
  config = config.replace(/listen [^;]*;/g, () => { ++listens; return `listen 127.0.0.1:${listen};` })
  assert.equal(listens, 1)
  const temp = ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map((t) => `  ${t}_temp_path ${folder}/${t};\n`).join('')
  const user = process.getuid?.() === 0 ? 'user root root;\n' : ''
  return `${user}worker_processes 1;\ndaemon off;\npid ${folder}/nginx.pid;\nerror_log ${folder}/error.log warn;\n` +
    `events { worker_connections 256; }\nhttp {\n  access_log off;\n${temp}${config}}\n`
}

describe('several services behind nginx, as the README lays them out', { skip: !existsSync(NGINX) && `${NGINX} is not installed` }, () => {
  let first: Service, second: Service, proxies: CountingProxy[], nginx: ChildProcess, folder: string
  let files: FileServer, app: App, panda: string

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'mugsmith-koishi-nginx-'))
    chmodSync(folder, 0o755)
    first = await startService(['--workers', '2'])
    second = await startService(['--workers', '2'])
    proxies = [await startCountingProxy(first.endpoint), await startCountingProxy(second.endpoint)]
    const listen = Number(new URL(await closedPort()).port)
    writeFileSync(join(folder, 'nginx.conf'), nginxConfig(folder, listen, proxies.map((p) => Number(new URL(p.endpoint).port))))
    nginx = spawn(NGINX, ['-p', folder, '-e', join(folder, 'error.log'), '-c', join(folder, 'nginx.conf')], { stdio: 'ignore' })
    const endpoint = `http://127.0.0.1:${listen}`
    for (let i = 0; ; ++i) {
      const up = await fetch(`${endpoint}/v1/health`).then((r) => r.ok, () => false)
      if (up) break
      if (i > 100 || nginx.exitCode !== null) throw new Error(`nginx did not start: ${readFileSync(join(folder, 'error.log'), 'utf8')}`)
      await new Promise((r) => setTimeout(r, 100))
    }
    files = await startFileServer({ '/grace.jpg': { bytes: photo('grace_hopper_512x512.jpg'), type: 'image/jpeg' } })
    app = await startBot({ endpoint, concurrency: 4 })
    panda = (await bodies(first.endpoint)).find((b) => b.id === pandaId)!.label
  })
  after(async () => {
    await app.stop()
    await files.close()
    nginx.kill('SIGQUIT')
    await new Promise((r) => nginx.exitCode !== null ? r(null) : nginx.once('exit', r))
    for (const p of proxies) await p.close()
    await first.stop()
    await second.stop()
    rmSync(folder, { recursive: true, force: true })
  })

  const makeSome = (tag: string, count: number) => Promise.all(Array.from({ length: count }, (_, i) =>
    app.mock.client(`${tag}${i}`, 'group').receive(`做图 ${panda} ${tag}${i} <img src="${files.url('/grace.jpg')}"/>`)))

  it('both services make pictures for the plugin; with one stopped the other makes them all', async () => {
    for (const replies of await makeSome('both', 8)) assert.equal(decode(imageOf(replies.at(-1)).bytes).width, 400)
    assert.ok(proxies[0].total > 0 && proxies[1].total > 0, `both answered (${proxies[0].total}, ${proxies[1].total})`)
    await first.stop()
    const before = proxies[1].total
    for (const replies of await makeSome('one', 8)) assert.equal(decode(imageOf(replies.at(-1)).bytes).width, 400)
    assert.equal(proxies[1].total - before, 16, 'the second service made every picture')
  })
})
