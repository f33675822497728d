import { Schema } from 'koishi'
import { FaceStyle, faceStyles } from './styles'

export interface Config {
  endpoint: string
  timeout: number
  concurrency: number
  maxWaiting: number
  waitNotice: number
  perUserPerMinute: number
  imageTimeout: number
  maxImageSize: number
  maxRequestSize: number
  maxPhotoPixels: number
  maxFaces: number
  maxCaption: number
  defaultStyle: FaceStyle
  sheet: boolean
  sheetLimit: number
  listLimit: number
  listingSeconds: number
  allowLocalImages: boolean
}

export const Config: Schema<Config> = Schema.intersect([
  Schema.object({
    endpoint: Schema.string().role('link').default('http://127.0.0.1:8790'),
    timeout: Schema.natural().role('ms').min(1000).default(30000),
  }),
  Schema.object({
    concurrency: Schema.natural().min(1).default(2),
    maxWaiting: Schema.natural().default(50),
    waitNotice: Schema.natural().role('ms').default(2000),
    perUserPerMinute: Schema.natural().default(6),
  }),
  Schema.object({
    imageTimeout: Schema.natural().role('ms').min(100).default(10000),
    maxImageSize: Schema.number().min(0.1).max(32).default(8),
    maxRequestSize: Schema.number().min(1).default(20),
    maxPhotoPixels: Schema.natural().default(50_000_000),
    maxFaces: Schema.natural().min(1).max(16).default(4),
    maxCaption: Schema.natural().min(1).max(1000).default(200),
    allowLocalImages: Schema.boolean().default(false),
  }),
  Schema.object({
    defaultStyle: Schema.union(faceStyles.map((s) => Schema.const(s))).default('colour') as Schema<FaceStyle>,
    sheet: Schema.boolean().default(true),
    sheetLimit: Schema.natural().min(1).max(16).default(12),
    listLimit: Schema.natural().min(1).max(100).default(30),
    listingSeconds: Schema.natural().default(60),
  }),
]).i18n({
  'zh-CN': require('./locales/zh-CN').config,
  'en-US': require('./locales/en-US').config,
})
