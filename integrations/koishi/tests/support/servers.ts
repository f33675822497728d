import { ChildProcess, spawn } from 'node:child_process'
import { createServer, IncomingMessage, Server, ServerResponse, request as httpRequest } from 'node:http'
import { AddressInfo, createServer as createTcpServer, Socket } from 'node:net'
import { existsSync } from 'node:fs'
import { resolve } from 'node:path'

// The real composer service, started on a free loopback port.
export interface Service {
  endpoint: string
  process: ChildProcess
  stop(): Promise<void>
}

export function composerPath(): string {
  const given = process.env.MUGSMITH_COMPOSE
  const path = given ?? resolve(__dirname, '../../../../../build/mugsmith-compose')
  if (!existsSync(path)) throw new Error(`no mugsmith-compose at ${path}: build it (scripts/build) or set MUGSMITH_COMPOSE`)
  return path
}

export function startService(args: string[] = []): Promise<Service> {
  const child = spawn(composerPath(), ['--serve', '--port', '0', '--listen', '127.0.0.1', ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let errors = ''
  child.stderr!.on('data', (d) => { errors += d })
  return new Promise((resolvePromise, reject) => {
    let out = ''
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`the service did not start: ${errors}`)) }, 15000)
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`the service ended (${code}): ${errors}`)) })
    child.stdout!.on('data', (d) => {
      out += d
      const m = /listening on ([\d.]+):(\d+)/.exec(out)
      if (!m) return
      clearTimeout(timer)
      child.removeAllListeners('exit')
      resolvePromise({
        endpoint: `http://${m[1]}:${m[2]}`,
        process: child,
        stop: () => new Promise<void>((done) => {
          if (child.exitCode !== null) return done()
          child.once('exit', () => done())
          child.kill('SIGTERM')
        }),
      })
    })
  })
}

// A loopback server of pictures for avatars and message images. A path
// is answered with its bytes; `chunked` ones without a length.
export interface Served { bytes: Buffer, type: string, chunked?: boolean }

export interface FileServer {
  base: string
  url(path: string): string
  hits: Map<string, number>
  close(): Promise<void>
}

export function startFileServer(files: Record<string, Served>): Promise<FileServer> {
  const hits = new Map<string, number>()
  const server = createServer((req, res) => {
    const path = (req.url ?? '/').split('?')[0]
    hits.set(path, (hits.get(path) ?? 0) + 1)
    const file = files[path]
    if (!file) { res.statusCode = 404; res.end('not here'); return }
    res.setHeader('Content-Type', file.type)
    if (!file.chunked) res.setHeader('Content-Length', file.bytes.length)
    // Written in pieces, as a slow network would.
    let at = 0
    const next = () => {
      if (at >= file.bytes.length) { res.end(); return }
      const piece = file.bytes.subarray(at, at + 65536)
      at += piece.length
      if (res.write(piece)) setImmediate(next)
      else res.once('drain', next)
    }
    next()
  })
  return listen(server).then((port) => ({
    base: `http://127.0.0.1:${port}`,
    url: (path: string) => `http://127.0.0.1:${port}${path}`,
    hits,
    close: () => closeServer(server),
  }))
}

// A pass-through to the real service that counts the requests it has in
// flight, so that a test sees how many the plugin sends at once.
export interface CountingProxy {
  endpoint: string
  inFlight: number
  most: number
  total: number
  close(): Promise<void>
}

export function startCountingProxy(target: string): Promise<CountingProxy> {
  const to = new URL(target)
  const counts = { inFlight: 0, most: 0, total: 0 }
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const counted = req.method === 'POST'
    if (counted) {
      ++counts.total
      counts.most = Math.max(counts.most, ++counts.inFlight)
    }
    const forward = httpRequest({
      host: to.hostname, port: to.port, path: req.url, method: req.method, headers: req.headers,
    }, (answer) => {
      res.writeHead(answer.statusCode ?? 502, answer.headers)
      answer.pipe(res)
      answer.on('end', () => { if (counted) --counts.inFlight })
    })
    forward.on('error', () => { if (counted) --counts.inFlight; res.destroy() })
    req.pipe(forward)
  })
  return listen(server).then((port) => Object.assign(counts, {
    endpoint: `http://127.0.0.1:${port}`,
    close: () => closeServer(server),
  }))
}

// A server that takes connections and never answers: a hung service.
export function startSilentServer(): Promise<{ endpoint: string, close(): Promise<void> }> {
  const sockets = new Set<Socket>()
  const server = createTcpServer((s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); s.on('error', () => {}) })
  return new Promise((done) => server.listen(0, '127.0.0.1', () => {
    const port = (server.address() as AddressInfo).port
    done({
      endpoint: `http://127.0.0.1:${port}`,
      close: () => new Promise<void>((closed) => { for (const s of sockets) s.destroy(); server.close(() => closed()) }),
    })
  }))
}

// A loopback port with nothing listening on it.
export async function closedPort(): Promise<string> {
  const server = createTcpServer()
  const port = await new Promise<number>((done) => server.listen(0, '127.0.0.1', () => done((server.address() as AddressInfo).port)))
  await new Promise<void>((done) => server.close(() => done()))
  return `http://127.0.0.1:${port}`
}

function listen(server: Server): Promise<number> {
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done((server.address() as AddressInfo).port)))
}

function closeServer(server: Server): Promise<void> {
  server.closeAllConnections()
  return new Promise((done) => server.close(() => done()))
}
