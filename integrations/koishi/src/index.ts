import { Context, h, Session } from 'koishi'
import { Config } from './config'
import { ComposerService, Made } from './composer-service'
import { JobQueue, RateLimit } from './limits'
import { PictureMaker } from './maker'
import { problemOf, UserProblem } from './problems'
import { sourcesOf, wordsOf } from './sources'
import { FaceStyle, isFaceStyle, styleOf } from './styles'
import { closestNames, findTemplate, matches, pickTemplate, Template, templatesOf } from './templates'
import * as zhCN from './locales/zh-CN'
import * as enUS from './locales/en-US'

export const name = 'mugsmith'
export const inject = ['http']
export { Config }

// Searches whose listings are kept besides the whole one.
const kKeptListings = 64

export function apply(ctx: Context, config: Config) {
  ctx.i18n.define('zh-CN', zhCN.messages)
  ctx.i18n.define('en-US', enUS.messages)
  const logger = ctx.logger('mugsmith')
  const service = new ComposerService(ctx.http, config.endpoint, config.timeout)
  const maker = new PictureMaker(ctx, service, config)
  const rate = new RateLimit(config.perUserPerMinute)
  // One line per bot: a bot on a busy platform does not hold up another.
  const queues = new Map<string, JobQueue>()
  const queueOf = (session: Session) => {
    const key = `${session.platform}:${session.selfId}`
    let queue = queues.get(key)
    if (!queue) queues.set(key, queue = new JobQueue(config.concurrency, config.maxWaiting))
    return queue
  }

  // Listings are kept for a while, the whole one and those of the last
  // searches; callers that come while one is asked for share its answer.
  const kept = new Map<string, { at: number, templates: Promise<Template[]> }>()
  function listing(query: string): Promise<Template[]> {
    const now = Date.now()
    const hit = kept.get(query)
    if (hit && now - hit.at < config.listingSeconds * 1000) return hit.templates
    const templates = service.listing(query || undefined).then(templatesOf)
    templates.catch(() => { if (kept.get(query)?.templates === templates) kept.delete(query) })
    kept.delete(query)
    kept.set(query, { at: now, templates })
    while (kept.size > kKeptListings) kept.delete(kept.keys().next().value!)
    return templates
  }
  const allTemplates = () => listing('')

  function say(session: Session, error: unknown): string {
    const p = problemOf(error)
    if (p.problem === 'failed') logger.warn(p.message)
    else logger.debug(p.message)
    const params = { mb: config.maxImageSize, ...p.params }
    return session.text(`mugsmith.${p.problem}`, params)
  }

  // A picture made for `session` in its bot's line, with a word to the
  // user when it takes a while; the answer is the picture or the problem
  // in the user's words.
  async function picture(session: Session, make: () => Promise<Made>): Promise<h | string> {
    const stop = ctx.setTimeout(() => {
      session.send(session.text('mugsmith.wait')).catch((e) => logger.debug(e))
    }, config.waitNotice)
    try {
      const made = await queueOf(session).run(make)
      return h.image(made.bytes, made.type)
    } finally {
      stop()
    }
  }

  function rateLimited(session: Session): string | undefined {
    const seconds = rate.take(`${session.platform}:${session.userId}`)
    return seconds ? session.text('mugsmith.rate-limited', { seconds }) : undefined
  }

  function chosenStyle(word: string | undefined, template?: Template): FaceStyle {
    if (word !== undefined) {
      const style = styleOf(word)
      if (!style) throw new UnknownStyle(word)
      return style
    }
    return isFaceStyle(template?.style) ? template.style : config.defaultStyle
  }

  async function guarded(session: Session | undefined, run: (session: Session) => Promise<h | string | (h | string)[]>) {
    if (!session) return
    try {
      return await run(session)
    } catch (e) {
      if (e instanceof UnknownStyle) return session.text('mugsmith.unknown-style', { style: e.style })
      return say(session, e)
    }
  }

  ctx.command('做图 [...words:string]')
    .alias('mug')
    .option('style', '-s <style:string>')
    .action(({ session, options }, ...tokens) => guarded(session, async (session) => {
      const limited = rateLimited(session)
      if (limited) return limited
      const words = wordsOf(tokens)
      const templates = await allTemplates()
      if (!words.length) return session.text('mugsmith.no-template', { example: templates[0]?.name ?? '' })
      const picked = pickTemplate(templates, words)
      if (!picked) {
        // "熊猫人 站立": a category and a word of a name that is not there.
        const category = words.length > 1 && templates.some((t) => t.category === words[0])
        return unknownTemplate(session, templates, category ? `${words[0]} ${words[1]}` : words[0])
      }
      const { template, rest: [top, ...rest] } = picked
      const style = chosenStyle(options?.style, template)
      const sources = await sourcesOf(session, Math.min(config.maxFaces, Math.max(1, template.slots.length)))
      if (!sources.length) throw new UserProblem('no-avatar')
      return picture(session, () => maker.make({ template, sources, style, top, bottom: rest.join(' ') || undefined }))
    }))

  ctx.command('模板 [...words:string]')
    .alias('mug-templates')
    .action(({ session }, ...tokens) => guarded(session, async (session) => {
      const limited = rateLimited(session)
      if (limited) return limited
      const query = wordsOf(tokens).join(' ')
      const templates = await allTemplates()
      const one = query ? findTemplate(templates, query) : undefined
      if (one) {
        const preview = await service.asset(one.id)
        const info = session.text('mugsmith.template-info', {
          name: one.name,
          category: one.category,
          slots: one.slots.length,
          moving: one.animated ? session.text('mugsmith.template-moving') : '',
          tags: one.tags.length ? session.text('mugsmith.template-tags', { tags: one.tags.join('、') }) : '',
        })
        return [info, h.image(preview.bytes, preview.type)]
      }
      // The service's search is what counts; a service that does not search
      // answers every template, and then they are searched here by its rule.
      const searched = query ? await listing(query) : templates
      const found = searched.length < templates.length ? searched : searched.filter((t) => matches(t, query))
      if (!found.length) {
        const near = closestNames(templates, query)
        return near.length
          ? session.text('mugsmith.unknown-template', { name: query, names: near.join('、') })
          : session.text('mugsmith.list-none', { query })
      }
      // Numbered as the contact sheet numbers its thumbnails.
      const names = found.slice(0, config.listLimit).map((t, i) => `${i + 1}. ${t.name}`).join('、')
      let text = session.text(query ? 'mugsmith.list-found' : 'mugsmith.list-all', { count: found.length, names })
      if (found.length > config.listLimit) text += '\n' + session.text('mugsmith.list-more', { more: found.length - config.listLimit })
      if (!config.sheet) return text
      const sheet = await queueOf(session).run(() => service.sheet(query, config.sheetLimit)).catch((e) => {
        logger.debug('no contact sheet:', e)
        return undefined
      })
      return sheet ? [text, h.image(sheet.bytes, sheet.type)] : text
    }))

  ctx.command('做脸 [...words:string]')
    .alias('mug-face')
    .action(({ session }, ...tokens) => guarded(session, async (session) => {
      const limited = rateLimited(session)
      if (limited) return limited
      const [word] = wordsOf(tokens)
      const style = chosenStyle(word)
      const [source] = await sourcesOf(session, 1)
      if (!source) throw new UserProblem('no-avatar')
      return picture(session, () => maker.sticker(source, style))
    }))

  function unknownTemplate(session: Session, templates: Template[], wanted: string) {
    const near = closestNames(templates, wanted)
    return near.length
      ? session.text('mugsmith.unknown-template', { name: wanted, names: near.join('、') })
      : session.text('mugsmith.unknown-template-none', { name: wanted })
  }
}

class UnknownStyle extends Error {
  constructor(public style: string) { super(`unknown style ${style}`) }
}
