import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { App } from 'koishi'
import { startBot } from './support/bot'
import { Service, startService } from './support/servers'
import { decode, imageOf } from './support/pictures'
import { bodies, pandaId } from './support/scenes'

describe('模板', () => {
  let service: Service, app: App
  before(async () => {
    service = await startService()
    app = await startBot({ endpoint: service.endpoint })
  })
  after(async () => {
    await app.stop()
    await service.stop()
  })

  it('模板 熊猫 lists the matching templates by name', async () => {
    const [reply] = await app.mock.client('a', 'group').receive('模板 熊猫')
    const names = reply.replace(/<img.*$/, '').replace(/^找到 \d+ 个模板：/, '').split('、').map((n, i) => {
      assert.ok(n.startsWith(`${i + 1}. `), n)
      return n.slice(`${i + 1}. `.length)
    })
    const all = await bodies(service.endpoint)
    const pandas = all.filter((b) => b.category.includes('熊猫') || b.label.includes('熊猫'))
    assert.deepEqual(names, pandas.map((b) => b.label))
    assert.ok(names.includes(all.find((b) => b.id === pandaId)!.label))
    assert.ok(!names.some((n) => n.includes('豆豆')))
    // A contact sheet follows where the service makes one.
    const sheet = await fetch(`${service.endpoint}/v1/sheet?q=${encodeURIComponent('熊猫')}&limit=12`)
    if (sheet.ok) assert.equal(decode(imageOf(reply).bytes).type, 'image/jpeg')
    else assert.doesNotMatch(reply, /<img/)
  })

  it('模板 <名字> shows the template and its slots count', async () => {
    const panda = (await bodies(service.endpoint)).find((b) => b.id === pandaId)!
    const [reply] = await app.mock.client('b', 'group').receive(`模板 ${panda.label}`)
    assert.ok(reply.startsWith(`模板「${panda.label}」（熊猫人）：${panda.slots?.length ?? 0} 个脸位`), reply.slice(0, 80))
    const shown = decode(imageOf(reply).bytes)
    assert.deepEqual([shown.width, shown.height], [panda.width, panda.height])
  })

  it('模板 with no match says so; with nothing lists them all', async () => {
    const client = app.mock.client('c', 'group')
    assert.deepEqual((await client.receive('模板 火星人')).slice(0, 1), ['没有和「火星人」有关的模板'])
    const [all] = await client.receive('模板')
    const count = (await bodies(service.endpoint)).length
    assert.match(all, new RegExp(`^一共 ${count} 个模板：`))
  })
})
