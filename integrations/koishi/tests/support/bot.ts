import { App, HTTP } from 'koishi'
import mock from '@koishijs/plugin-mock'
import * as mugsmith from '../../src'

// A Koishi app with the mock adapter and the plugin. The mock's users
// have no avatars of their own: `avatars` gives the bot a user directory,
// as a platform's adapter has.
export async function startBot(config: Partial<mugsmith.Config>, avatars: Record<string, string> = {}) {
  const app = new App()
  // Koishi's HTTP service, which every Koishi instance loads.
  app.plugin(HTTP)
  const mocked = app.plugin(mock, { selfId: 'bot' })
  app.plugin(mugsmith, { allowLocalImages: true, perUserPerMinute: 0, ...config } as mugsmith.Config)
  await app.start()
  const bot = app.bots[0]
  bot.getUser = async (id: string) => ({ id, name: id, avatar: avatars[id] })
  // The mock's bot must go before the app: stopped with it, it looks for
  // the list of bots that is already gone.
  const stop = app.stop.bind(app)
  app.stop = async () => {
    mocked.dispose()
    await stop()
  }
  return app
}
