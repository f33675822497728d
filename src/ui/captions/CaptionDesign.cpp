/*
 * Fills the composition with its starting captions: it takes each default caption, replaces the
 * font family, text and box, and stores it; the other fields stay as defaultCaption gives them.
 */
#include "captions/CaptionDesign.h"

#include "composition/Composition.h"
#include "composition/Defaults.h"
#include "platform/skin/SkinTheme.h"

void putDesignCaptions(Composition& composition) {
    const struct {
        QRect box;
        const char* text;
    } design[] = {
        {kDefaultCaptionBoxes[0],
         "本软件为免费软件，所有功能素材都是免费使用，禁止倒卖\r\n如果觉得喜欢，可以进入设置，捐赠我~(*^__^*)"},
        {{40, 149, 312, 227},
         "关于 Mugsmith 的任何问题，\r\n"
         "欢迎到我们的交流群里提问，\r\n"
         "加群按钮就在窗口左上角。\r\n"
         "请认准官方网站下载，\r\n"
         "别处下载的副本不保证安全。"},
    };
    // The loop index also selects the design entry, so the table needs at least kCaptionCount
    // entries.
    for (int i = 0; i < Composition::kCaptionCount; ++i) {
        Caption c = defaultCaption(i);
        // The skin's YaHei where it is installed; the default stands in
        // for it elsewhere.
        c.font.setFamily(skin::yaheiFamily());
        c.text = QString::fromUtf8(design[i].text);
        c.box = design[i].box;
        composition.setCaption(i, c);
    }
}
