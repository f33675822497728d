// mugsmith-compose --serve as a bot meets it: a real process on loopback.
#include "ComposeProcess.h"
#include "ServiceProcess.h"
#include "platform/GifDecoder.h"
#include "platform/PictureDecoder.h"
#include "SceneRoundTrip.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QtEndian>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sent as the content type of scenes and also used as a prefix: the request table picks its JSON
// rows with starts_with(kJson), so application/json; charset=utf-8 counts as JSON there too.
const std::string kJson = "application/json";

// README's example, by asset ids.
const std::string kExample =
    R"({"body": {"asset": "body/熊猫人/no face/1.png", "zoom": 0.62},
        "faces": [{"asset": "face/开心/1.png", "x": 150, "y": 32, "zoom": 0.42}],
        "top": "我就静静地看着你", "bottom": "不说话"})";

// A scene that takes a while (some tenths of a second): the largest output,
// with faces drawn turned and many times their size, so that even a
// service whose decoder is warm from listing its bodies takes its time.
std::string heavyScene() {
    // The faces are turned by 7, 18, 29, 40, 51 and 62 degrees (7 + i * 11), so none lies square
    // to the pixels. The comma goes before every face but the first, which keeps the array valid
    // JSON.
    std::string faces;
    for (int i = 0; i < 6; ++i)
        faces += std::string(i ? ", " : "") + R"({"asset": "face/开心/1.png", "x": 0, "y": 0, "zoom": 8, "angle": )" +
                 std::to_string(7 + i * 11) + "}";
    // 2048 is the largest side a scene may ask for: RequestsGetTheirStatusAndErrorCode has 2049
    // refused as bad_scene. A larger number here would be turned down at once and the tests that
    // count on slow work would measure nothing.
    return R"({"body": {"asset": "body/熊猫人/no face/1.png"}, "faces": [)" + faces +
           R"(], "width": 2048, "height": 2048, "quality": 100})";
}

// Base64 holds no quotes or backslashes, so the result can be pasted between the quotes of a JSON
// string without escaping.
std::string base64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

// About two seconds of work: fire of 33 frames and a moving face of 6,
// turned and zoomed, as a GIF at 2048.
std::string twoSecondScene() {
    // The path is put together at compile time from the source directory, so the test may be run
    // from any working directory.
    const QByteArray fire = testutil::readFile(MUGSMITH_SOURCE_DIR "/tests/platform/corpus/giflib/fire.gif");
    return R"({"body": {"data": ")" + base64(fire) +
           R"(", "zoom": 4}, "faces": [{"asset": "face/生气/7.gif", "zoom": 3, "x": 100, "y": 0, "angle": 30}],)"
           R"( "width": 2048, "height": 2048, "format": "gif"})";
}

// Builds the body of a multipart form, one part after another in the order given. Names are not
// checked for repeats, which lets the table send the scene twice, and closed = false leaves out
// only the last line, so each part is whole but the form never ends. Contents go in byte for byte,
// zero bytes included, so the boundary must not occur in them. The caller names the same boundary
// in the Content-Type.
std::string form(const std::string& boundary, const std::vector<std::pair<std::string, std::string>>& parts,
                 bool closed = true) {
    std::string body;
    // With the boundary B, a part named scene holding {} becomes --B, the Content-Disposition
    // line, an empty line, {} and a line break. The empty line ends the part's headers; without it
    // the content would be read as one of them.
    for (const auto& [name, content] : parts)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + content + "\r\n";
    if (closed) body += "--" + boundary + "--\r\n";
    return body;
}

// Reads error.code out of an answer such as {"error": {"code": "busy"}}. Qt turns whatever is
// absent or not JSON into an empty value, so an answer of another shape gives an empty string and
// fails the comparison instead of crashing. The result must hold an answer: callers check that
// first.
std::string errorCode(const httplib::Result& r) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
    return o.value("error").toObject().value("code").toString().toStdString();
}

// One service, started without options, answers all tests of this suite, which saves starting a
// process for each. What it keeps between requests, such as a photo sent to it, is still there for
// the next test, so a test here must not stop it or count on it being fresh. Tests that need
// options of their own, or that end the process, start their own Service under
// ComposeServiceLimits.
class ComposeService : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite and the counterpart below once
    // after the last.
    static void SetUpTestSuite() { shared = new Service; }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    // Static because GoogleTest makes a new fixture object for each test, while the process has to
    // outlive them all.
    static Service* shared;
};
Service* ComposeService::shared = nullptr;

// A request and the answer it must get. The error rows and the successes share one table, and the
// empty or filled code decides which checks a row goes through.
struct Row {
    const char* name;
    // GET goes out without a body, so contentType and body stay empty there; any other word is
    // sent as a POST.
    std::string method;
    std::string path;
    std::string contentType;
    // A string rather than text for print: the rows for /v1/faces and the forms put raw picture
    // bytes here, zero bytes included.
    std::string body;
    int status;
    std::string code;  // the error's code; empty for a success
};

// Sends the rows one after another over one client. A row without any answer ends the test, since
// the checks after it read the answer; a wrong status or code is only noted, so one run shows all
// rows that differ.
TEST_F(ComposeService, RequestsGetTheirStatusAndErrorCode) {
    const std::string png = base64(testutil::makePng(60, 40, Qt::red));
    // One character more than the 1,000 that TheWorstCaptionGivenUpFreesItsWorkerForTheNext sends
    // in each caption.
    std::string longCaption(1001, 'x');
    const QByteArray fire = testutil::readFile(MUGSMITH_SOURCE_DIR "/tests/platform/corpus/giflib/fire.gif");
    // The first two thirds of the file keep its header, so it still starts as a GIF. The
    // multiplication comes first to lose less to whole-number division: 1000 bytes give 666, while
    // dividing first and doubling would do so only by luck of the size.
    const std::string gifCutShort = base64(fire.left(fire.size() * 2 / 3));
    // A PNG ends in a closing chunk of 12 bytes, so dropping 40 takes that chunk and 28 bytes of
    // what stands before it, while the signature at the front stays.
    const std::string pngCutShort = base64(testutil::makePng(64, 64, Qt::red).chopped(40));
    const std::string b = "XyZ12boundary";
    // Must name the same boundary as the one given to form(), or the parts would not be found and
    // the form rows would fail for another reason than the one they test.
    const std::string multipart = "multipart/form-data; boundary=" + b;
    // Asks for a part called me. Three rows use it: with a picture in that part (200), without the
    // part (400) and with text in it (415).
    const std::string faceScene = R"({"faces": [{"part": "me", "zoom": 0.5}], "format": "png"})";
    // The statuses follow one pattern: 400 for a scene, form or request at fault, 404 for an id or
    // route that does not exist, 415 for bytes that are no whole picture or a content type not
    // taken. An asset id with ../ in it is therefore 404 like any unknown id. The three thumbnail
    // rows spell one id with its slashes plain, as %2F and as %2f, and all must be found. The same
    // red picture composes as a photo when the scene gives its face-box, and is 400 when a face
    // has to be found in it.
    const std::vector<Row> rows = {
        {"Health", "GET", "/v1/health", "", "", 200, ""},
        {"Version", "GET", "/v1/version", "", "", 200, ""},
        {"Listing", "GET", "/v1/assets", "", "", 200, ""},
        {"Thumbnail", "GET", "/v1/assets/" + QUrl::toPercentEncoding("face/开心/1.png", "/").toStdString(), "", "", 200, ""},
        {"ThumbnailWholeIdEscaped", "GET", "/v1/assets/" + QUrl::toPercentEncoding("face/开心/1.png").toStdString(), "", "", 200, ""},
        {"ThumbnailEscapedInSmallLetters", "GET", "/v1/assets/" + QUrl::toPercentEncoding("face/开心/1.png").replace("%2F", "%2f").toStdString(), "", "", 200, ""},
        {"UnknownThumbnail", "GET", "/v1/assets/face/none.png", "", "", 404, ""},
        {"Page", "GET", "/", "", "", 200, ""},
        {"ExampleByAssets", "POST", "/v1/compose", kJson, kExample, 200, ""},
        {"UploadedPicture", "POST", "/v1/compose", kJson, R"({"faces": [{"data": ")" + png + R"("}]})", 200, ""},
        {"EmptyScene", "POST", "/v1/compose", kJson, "{}", 200, ""},
        {"JsonWithCharset", "POST", "/v1/compose", "application/json; charset=utf-8", "{}", 200, ""},
        {"MalformedJson", "POST", "/v1/compose", kJson, R"({"top": )", 400, "bad_scene"},
        {"NotAnObject", "POST", "/v1/compose", kJson, "[1]", 400, "bad_scene"},
        {"UnknownKey", "POST", "/v1/compose", kJson, R"({"bogus": 1})", 400, "bad_scene"},
        {"UnknownPictureKey", "POST", "/v1/compose", kJson, R"({"body": {"asset": "face/开心/1.png", "bogus": 1}})", 400, "bad_scene"},
        {"FileInScene", "POST", "/v1/compose", kJson, R"({"body": {"file": "/etc/passwd"}})", 400, "bad_scene"},
        {"RelativeFileInScene", "POST", "/v1/compose", kJson, R"({"faces": [{"file": "starter/cache/face/开心/1.png"}]})", 400, "bad_scene"},
        {"OutputInScene", "POST", "/v1/compose", kJson, R"({"output": "/tmp/x.jpg"})", 400, "bad_scene"},
        {"PathAsAssetId", "POST", "/v1/compose", kJson, R"({"body": {"asset": "../../../etc/passwd"}})", 404, "unknown_asset"},
        {"UnknownAsset", "POST", "/v1/compose", kJson, R"({"body": {"asset": "body/none.png"}})", 404, "unknown_asset"},
        {"TwoSources", "POST", "/v1/compose", kJson, R"({"body": {"asset": "face/开心/1.png", "data": ")" + png + R"("}})", 400, "bad_scene"},
        {"NoSource", "POST", "/v1/compose", kJson, R"({"body": {"x": 1, "y": 2}})", 400, "bad_scene"},
        {"NotBase64", "POST", "/v1/compose", kJson, R"({"body": {"data": "**not base64**"}})", 400, "bad_scene"},
        {"UploadNotAPicture", "POST", "/v1/compose", kJson, R"({"body": {"data": ")" + base64("no picture here") + R"("}})", 415, "not_a_picture"},
        // A GIF cut short was drawn from the frames before the cut.
        {"UploadGifCutShort", "POST", "/v1/compose", kJson, R"({"body": {"data": ")" + gifCutShort + R"("}})", 415, "not_a_picture"},
        {"UploadPngCutShort", "POST", "/v1/compose", kJson, R"({"body": {"data": ")" + pngCutShort + R"("}})", 415, "not_a_picture"},
        {"UploadLyingAboutItsSize", "POST", "/v1/compose", kJson, R"({"body": {"data": ")" + base64(testutil::lyingBmp()) + R"("}})", 415, "not_a_picture"},
        {"OutputOverTheLimit", "POST", "/v1/compose", kJson, R"({"width": 2049, "height": 100})", 400, "bad_scene"},
        {"CaptionOverTheLimit", "POST", "/v1/compose", kJson, R"({"top": ")" + longCaption + R"("})", 400, "bad_scene"},
        {"ZoomOverTheLimit", "POST", "/v1/compose", kJson, R"({"faces": [{"asset": "face/开心/1.png", "zoom": 200}]})", 400, "bad_scene"},
        {"NeitherJsonNorForm", "POST", "/v1/compose", "text/plain", "{}", 415, "unsupported_type"},
        {"FormWithPicture", "POST", "/v1/compose", multipart,
         form(b, {{"scene", faceScene}, {"me", testutil::makePng(30, 30, Qt::blue).toStdString()}}), 200, ""},
        {"FormMissingPicturePart", "POST", "/v1/compose", multipart, form(b, {{"scene", faceScene}}), 400, "bad_scene"},
        {"FormWithoutScene", "POST", "/v1/compose", multipart, form(b, {{"me", "x"}}), 400, "bad_form"},
        {"FormUnclosed", "POST", "/v1/compose", multipart, form(b, {{"scene", "{}"}}, false), 400, "bad_form"},
        {"FormRepeatedPart", "POST", "/v1/compose", multipart, form(b, {{"scene", "{}"}, {"scene", "{}"}}), 400, "bad_form"},
        {"FormPartNotAPicture", "POST", "/v1/compose", multipart, form(b, {{"scene", faceScene}, {"me", "text"}}), 415, "not_a_picture"},
        {"ComposeByGet", "GET", "/v1/compose", "", "", 405, "method_not_allowed"},
        {"UnknownRoute", "GET", "/v1/nothing", "", "", 404, "not_found"},
        {"FacesInAPictureWithout", "POST", "/v1/faces", "image/png", testutil::makePng(30, 30, Qt::blue).toStdString(), 200, ""},
        {"FacesInNoPicture", "POST", "/v1/faces", "image/jpeg", "no picture here", 415, "not_a_picture"},
        {"FacesInALyingPicture", "POST", "/v1/faces", "image/bmp", testutil::lyingBmp().toStdString(), 415, "not_a_picture"},
        {"FacesOfJson", "POST", "/v1/faces", kJson, "{}", 415, "unsupported_type"},
        {"FacesFormWithoutPhoto", "POST", "/v1/faces", multipart, form(b, {{"me", "x"}}), 400, "bad_form"},
        {"FacesOfNothing", "POST", "/v1/faces", "image/png", "", 400, "bad_request"},
        {"PhotoFaceWithItsBox", "POST", "/v1/compose", kJson,
         R"({"faces": [{"photo": {"data": ")" + png + R"("}, "face-box": [5, 5, 20, 20], "style": "ink"}]})", 200, ""},
        {"PhotoWithoutAFace", "POST", "/v1/compose", kJson, R"({"faces": [{"photo": {"data": ")" + png + R"("}}]})", 400, "bad_scene"},
        {"PhotoNotAPicture", "POST", "/v1/compose", kJson,
         R"({"faces": [{"photo": {"data": ")" + base64("no picture here") + R"("}}]})", 415, "not_a_picture"},
        {"PhotoAsAName", "POST", "/v1/compose", kJson, R"({"faces": [{"photo": "/etc/passwd"}]})", 400, "bad_scene"},
        {"PhotoWithAFile", "POST", "/v1/compose", kJson, R"({"faces": [{"photo": {"file": "/etc/passwd"}}]})", 400, "bad_scene"},
        {"PhotoAsBody", "POST", "/v1/compose", kJson, R"({"body": {"photo": {"data": ")" + png + R"("}}})", 400, "bad_scene"},
        {"PhotoWithUnknownStyle", "POST", "/v1/compose", kJson,
         R"({"faces": [{"photo": {"data": ")" + png + R"("}, "face-box": [5, 5, 20, 20], "style": "neon"}]})", 400, "bad_scene"},
    };
    const auto client = shared->client();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only JSON bodies are scenes by themselves; a form wraps its scene in parts and a GET has
        // none. The malformed and refused scenes go through this check as well, before they are
        // sent.
        if (row.contentType.starts_with(kJson)) expectRoundTrip(QByteArray::fromStdString(row.body));
        // Paths in the table are already percent-encoded where an id needs it.
        const httplib::Result r = row.method == "GET" ? client->Get(row.path)
                                                      : client->Post(row.path, row.body, row.contentType);
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        // The message is printed only when the status differs. A 200 answer may be picture bytes,
        // so words stand in for it, and an error body is cut to 300 bytes.
        EXPECT_EQ(r->status, row.status) << (r->status == 200 ? std::string("a picture") : r->body.substr(0, 300));
        if (!row.code.empty()) {
            // Compared by code, not by wording, so messages can be rephrased;
            // RefusalsNameTheScenesOwnPath looks at the messages.
            EXPECT_EQ(errorCode(r), row.code) << r->body;
            EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
        } else if (row.status == 200 && row.path == "/v1/compose") {
            // Only composed pictures are decoded: the other 200 rows answer with a listing, a page
            // or the like.
            const QImage picture = decodePicture(QByteArray::fromStdString(r->body));
            EXPECT_FALSE(picture.isNull());
            EXPECT_FALSE(r->get_header_value("ETag").empty());
        }
    }
}

// A bot finds a template by words and learns where its faces go.
TEST_F(ComposeService, BodiesListTheirSlotsAndAreFoundByWords) {
    const auto client = shared->client();
    // Fetches the listing, whole for an empty q and searched otherwise. It uses EXPECT and not
    // ASSERT because ASSERT returns without a value, which a lambda that returns an object does
    // not allow; so a missing answer is parsed as empty text and gives an empty object.
    const auto listing = [&](const std::string& q) {
        const httplib::Result r = client->Get("/v1/assets" + (q.empty() ? "" : "?q=" + QUrl::toPercentEncoding(QString::fromStdString(q)).toStdString()));
        EXPECT_TRUE(r && r->status == 200);
        return QJsonDocument::fromJson(QByteArray::fromStdString(r ? r->body : "")).object();
    };
    // All listed bodies by their id, gathered across the categories, so the checks below can pick
    // one without knowing its place in the listing.
    std::map<std::string, QJsonObject> bodies;
    for (const QJsonValue c : listing("").value("bodies").toArray())
        for (const QJsonValue p : c.toObject().value("pictures").toArray())
            bodies[p.toObject().value("id").toString().toStdString()] = p.toObject();
    // A lower bound, so adding bodies does not break the test. It stops here when the listing is
    // short, before single ids are looked up.
    ASSERT_GE(bodies.size(), 24u);
    for (const auto& [id, b] : bodies) {
        EXPECT_FALSE(b.value("name").toString().isEmpty()) << id;
        EXPECT_TRUE(b.value("tags").isArray()) << id;
        EXPECT_TRUE(b.value("captions").isArray()) << id;
        // One slot for each body, which is why the checks below read only index 0.
        EXPECT_EQ(b.value("slots").toArray().size(), 1) << id;
    }
    // Found in the picture, in the body's pixels.
    const QJsonObject still = bodies["body/熊猫人/no face/1.png"].value("slots").toArray()[0].toObject();
    // The slot is given by its centre: 280 is the middle of a body 560 pixels wide. The centre may
    // be off by 3 pixels and the size by 12, since the slot is measured from the picture.
    EXPECT_NEAR(still.value("x").toDouble(), 280, 3);
    EXPECT_NEAR(still.value("y").toDouble(), 122, 3);
    EXPECT_NEAR(still.value("width").toDouble(), 156, 12);
    EXPECT_NEAR(still.value("height").toDouble(), 144, 12);
    // A still body has the plain slot only; the key frames is what tells a client that the slot
    // moves.
    EXPECT_FALSE(still.contains("frames"));
    // A moving body's slot frame by frame: the head bobs.
    const QJsonObject moving = bodies["body/熊猫人/no face/7.gif"].value("slots").toArray()[0].toObject();
    const QJsonArray frames = moving.value("frames").toArray();
    ASSERT_EQ(frames.size(), 8);
    // Both start outside any real position, so the first frame sets them both and the difference
    // is the head's whole travel.
    double low = 1e9, high = -1e9;
    for (const QJsonValue f : frames) {
        low = std::min(low, f.toObject().value("y").toDouble());
        high = std::max(high, f.toObject().value("y").toDouble());
    }
    // More than 8 pixels between the highest and lowest frame: a slot repeated unchanged for all 8
    // frames would give 0 and fail.
    EXPECT_GT(high - low, 8);
    // A body with a face of its own: the slot its template gives.
    EXPECT_EQ(bodies["body/熊猫人/have face/1.png"].value("slots").toArray()[0].toObject().value("width").toDouble(), 156);

    struct Search {
        const char* q;
        // The exact set expected: a body too many fails as well as one missing, while the order in
        // the listing does not matter.
        std::set<std::string> ids;
    };
    // Words narrow each other. 熊猫人 alone matches at least four bodies, as the contact sheet below
    // is four wide for it, but with 拍桌 added one is left.
    for (const Search& s : {Search{"熊猫人 拍桌", {"body/熊猫人/no face/7.gif"}},
                            Search{"摇头", {"body/猫猫人/no face/7.gif"}},
                            Search{"猫猫人 挥手", {"body/猫猫人/no face/2.png", "body/猫猫人/have face/1.png"}},
                            Search{"nothing like it", {}}}) {
        const QJsonObject found = listing(s.q);
        std::set<std::string> ids;
        for (const QJsonValue c : found.value("bodies").toArray())
            for (const QJsonValue p : c.toObject().value("pictures").toArray())
                ids.insert(p.toObject().value("id").toString().toStdString());
        EXPECT_EQ(ids, s.ids) << s.q;
        // The words choose among bodies only: the faces are listed even when no body matches.
        EXPECT_FALSE(found.value("faces").toArray().isEmpty()) << s.q;
    }
    // A search's listing has a tag of its own, kept by a client as the
    // whole listing's is.
    const std::string search = "/v1/assets?q=" + QUrl::toPercentEncoding("摇头").toStdString();
    // The search and the whole listing differ in content, so the tag of one must not answer for
    // the other.
    const httplib::Result whole = client->Get("/v1/assets"), found = client->Get(search);
    ASSERT_TRUE(whole && found);
    const std::string tag = found->get_header_value("ETag");
    ASSERT_FALSE(tag.empty());
    EXPECT_NE(tag, whole->get_header_value("ETag"));
    // The search's own tag sent back gives 304, and the same tag sent for the whole listing gives
    // the full answer. Were the words left out of what the tag stands for, a client would keep
    // showing search results as the whole list.
    EXPECT_EQ(client->Get(search, httplib::Headers{{"If-None-Match", tag}})->status, 304);
    EXPECT_EQ(client->Get("/v1/assets", httplib::Headers{{"If-None-Match", tag}})->status, 200);

    // A face sent without a place rides the shaking head in the GIF, where
    // the listing says the head is (the body at the click's place and zoom).
    QImage red(100, 100, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    red.fill(Qt::red);
    QByteArray redPng;
    QBuffer buffer(&redPng);
    // The buffer has to be open for writing before save, and the PNG bytes then land in redPng.
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    const httplib::Result gifMade = client->Post(
        "/v1/compose",
        R"({"body": {"asset": "body/猫猫人/no face/7.gif"}, "faces": [{"data": ")" + base64(redPng) + R"("}], "format": "gif"})",
        kJson);
    ASSERT_TRUE(gifMade && gifMade->status == 200) << (gifMade ? gifMade->body.substr(0, 200) : "");
    // Decoded into whole frames, so that frame f of the GIF can be set against entry f of the
    // slot's track.
    const gif::Decoded played = gif::decode(QByteArray::fromStdString(gifMade->body));
    const QJsonArray track = bodies["body/猫猫人/no face/7.gif"].value("slots").toArray()[0].toObject().value("frames").toArray();
    // The GIF must have one frame for each listed slot position; the loop below indexes both with
    // the same number.
    ASSERT_EQ(played.frames.size(), size_t(track.size()));
    for (qsizetype f = 0; f < track.size(); ++f) {
        const QJsonObject slot = track[f].toObject();
        // From the body's pixels to the output's: times the zoom of 0.65, then moved by the body's
        // place at 19, 19. A slot centre of x = 280 lands at 19 + 182 = 201.
        const QPoint head(int(19 + slot.value("x").toDouble() * 0.65), int(19 + slot.value("y").toDouble() * 0.65));
        const QColor c = played.frames[size_t(f)].pixelColor(head);
        // Near red instead of exactly red, since a GIF keeps its colours in a limited palette and
        // scaling blends pixels.
        EXPECT_TRUE(c.red() > 200 && c.green() < 60) << "frame " << f;
    }

    // A contact sheet of the matching bodies, four to a row.
    struct Sheet {
        // Appended to the address as it stands, so words in it must already be percent-encoded.
        std::string query;
        int status;
        int width;  // of the sheet, or 0 with an error
        std::string code;
    };
    const std::string panda = QUrl::toPercentEncoding("熊猫人").toStdString();
    // A sheet is 8 pixels plus 168 for each column: three bodies give 512, four or more give 680.
    // A limit of 99 is accepted and still gives four columns, whereas 0 and a word are refused as
    // bad_query.
    for (const Sheet& s : {Sheet{"q=" + panda + "&limit=3", 200, 8 + 3 * 168, ""}, Sheet{"q=" + panda, 200, 8 + 4 * 168, ""},
                           Sheet{"limit=99", 200, 8 + 4 * 168, ""}, Sheet{"q=zzz", 404, 0, "no_match"},
                           Sheet{"limit=0", 400, 0, "bad_query"}, Sheet{"limit=many", 400, 0, "bad_query"}}) {
        const httplib::Result r = client->Get("/v1/sheet?" + s.query);
        ASSERT_TRUE(r) << s.query;
        EXPECT_EQ(r->status, s.status) << s.query;
        // An error row ends here, as its body is JSON and no picture.
        if (s.width == 0) {
            EXPECT_EQ(errorCode(r), s.code) << s.query;
            continue;
        }
        EXPECT_EQ(r->get_header_value("Content-Type"), "image/jpeg");
        const QImage sheet = decodePicture(QByteArray::fromStdString(r->body));
        EXPECT_EQ(sheet.width(), s.width) << s.query;
    }
}

// A progressive JPEG of too many scans is refused as what it is, not as
// damage, whether it comes as a picture of the scene or as a photo.
TEST_F(ComposeService, TooManyScansAreNamed) {
    const QByteArray jpeg = testutil::progressiveJpeg(63);
    // The expected words come from the function that holds them, so changing the wording does not
    // break the test, while a report of plain damage does.
    const std::string expected = pictureProblemText(PictureProblem::TooManyScans).toStdString();
    const auto client = shared->client();
    const httplib::Result asPicture =
        client->Post("/v1/compose", R"({"body": {"data": ")" + base64(jpeg) + R"("}})", kJson);
    const httplib::Result asPhoto = client->Post("/v1/faces", jpeg.toStdString(), "image/jpeg");
    // A Result cannot be copied, because it owns its answer, so the loop goes over pointers to the
    // two.
    for (const httplib::Result* r : {&asPicture, &asPhoto}) {
        ASSERT_TRUE(*r);
        EXPECT_EQ((*r)->status, 415);
        EXPECT_EQ(errorCode(*r), "not_a_picture");
        EXPECT_NE((*r)->body.find(expected), std::string::npos) << (*r)->body;
    }
}

// What a request is refused for is said at the scene's own path of it,
// never by a name the service gave a picture inside.
TEST_F(ComposeService, RefusalsNameTheScenesOwnPath) {
    const std::string png = base64(testutil::makePng(60, 40, Qt::red));
    const std::string junk = base64("no picture here");
    const std::string b = "XyZ12boundary";
    // says is the start of the message: the path in the scene, then the reason or the first words
    // of it. In two rows a valid picture stands at index 0 and the fault at index 1, so a path
    // that always said faces[0] would be caught.
    const struct {
        const char* name;
        std::string contentType, body;
        int status;
        const char* says;
    } rows[] = {
        {"PhotoNotAPicture", kJson, R"({"faces": [{"data": ")" + png + R"("}, {"photo": {"data": ")" + junk + R"("}}]})", 415,
         "scene.faces[1].photo: "},
        {"PhotoWithoutAFace", kJson, R"({"faces": [{"photo": {"data": ")" + png + R"("}}]})", 400,
         "scene.faces[0].photo: no face found"},
        {"UploadNotAPicture", kJson, R"({"body": {"data": ")" + junk + R"("}})", 415,
         "scene.body: the picture sent: not a picture"},
        {"UnknownAsset", kJson, R"({"faces": [{"data": ")" + png + R"("}, {"asset": "face/none.png"}]})", 404,
         "scene.faces[1].asset: there is no asset \"face/none.png\""},
        {"BadZoom", kJson, R"({"faces": [{"asset": "face/开心/1.png", "zoom": -1}]})", 400, "scene.faces[0].zoom: must be from"},
        {"FileInScene", kJson, R"({"body": {"file": "/etc/passwd"}})", 400, "scene.body: pictures are not read from the server's files"},
        {"PhotoByFile", kJson, R"({"faces": [{"photo": "/etc/passwd"}]})", 400, "scene.faces[0].photo: pictures are not read"},
        {"MissingPart", "multipart/form-data; boundary=" + b, form(b, {{"scene", R"({"faces": [{"part": "me"}]})"}}), 400,
         "scene.faces[0].part: the form has no part \"me\""},
        {"FormPartNotAPicture", "multipart/form-data; boundary=" + b,
         form(b, {{"scene", R"({"faces": [{"photo": {"part": "me"}}]})"}, {"me", "text"}}), 415, "scene.faces[0].photo: "},
    };
    const auto client = shared->client();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const httplib::Result r = client->Post("/v1/compose", row.body, row.contentType);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, row.status);
        const QString message = QJsonDocument::fromJson(QByteArray::fromStdString(r->body))
                                    .object().value("error").toObject().value("message").toString();
        // Only the start is compared, which leaves the rest of the message free to carry details
        // such as the allowed range.
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(row.says))) << message.toStdString();
        EXPECT_FALSE(message.contains("sha256")) << message.toStdString();
    }
}

// A photo's faces over HTTP are what the command line prints for it, and a
// face cut out of it composes as the face window makes it.
TEST_F(ComposeService, FacesFromAPhoto) {
    // The command line gets this path and the service gets the bytes of the same file, so both
    // look at the same photo.
    const QString photoFile = QStringLiteral(MUGSMITH_SOURCE_DIR "/tests/faces/photos/grace_hopper_512x512.jpg");
    const QByteArray photo = testutil::readFile(photoFile.toStdString());
    ASSERT_FALSE(photo.isEmpty());
    QProcess cli;
    cli.start(QStringLiteral(MUGSMITH_BINARY_DIR "/mugsmith-compose"), {"--find-faces", photoFile});
    ASSERT_TRUE(cli.waitForFinished(60000));
    const QByteArray printed = cli.readAllStandardOutput();
    // At least one face has to be found: an empty list would start with [] and the comparisons
    // below would then agree about nothing.
    ASSERT_TRUE(printed.startsWith("[{")) << printed.toStdString();

    const auto client = shared->client();
    const httplib::Result found = client->Post("/v1/faces", photo.toStdString(), "image/jpeg");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->status, 200) << found->body;
    // Compared byte for byte, down to the number format and the line end, so both ways must write
    // their list in exactly the same form.
    EXPECT_EQ(found->body, printed.toStdString());
    const std::string b = "Ph0toBoundary";
    // The part must be called photo; a form with only another part is refused as bad_form in the
    // request table.
    const httplib::Result asForm = client->Post("/v1/faces", form(b, {{"photo", photo.toStdString()}}),
                                                "multipart/form-data; boundary=" + b);
    ASSERT_TRUE(asForm);
    EXPECT_EQ(asForm->body, printed.toStdString());

    // Ink makes a black-and-white face: the picture holds black and white
    // where the face lies, little else.
    const httplib::Result made = client->Post(
        "/v1/compose",
        R"({"faces": [{"photo": {"data": ")" + base64(photo) + R"("}, "style": "ink", "x": 100, "y": 100, "zoom": 1}],
            "format": "png"})",
        kJson);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->status, 200) << made->body;
    const QImage picture = decodePicture(QByteArray::fromStdString(made->body));
    ASSERT_FALSE(picture.isNull());
    // The loops below look at 40 by 40 = 1600 points. Values under 60 count as dark, 60 to 199 as
    // grey, and from 200 up as light, which is not counted.
    int dark = 0, grey = 0;
    // Sampled inside the cut's soft edge, whose greys depend on the box.
    for (int y = 140; y < 300; y += 4)
        for (int x = 140; x < 300; x += 4) {
            const int v = qGray(picture.pixel(x, y));
            if (v < 60) ++dark;
            else if (v < 200) ++grey;
        }
    // Enough dark points show that a face was drawn at all, and the second check that it is ink:
    // with 400 dark points fewer than 100 may be grey. A plain grey copy of the photo would have
    // far more in between.
    EXPECT_GT(dark, 100);
    EXPECT_LT(grey, dark / 4);
}

// A client may send a photo to /v1/faces once and then name it in scenes by the id it got. The
// test makes the same scene both ways, by id and with the bytes inside, and expects no difference.
TEST_F(ComposeService, APhotoSentOnceIsNamedByItsIdAfterwards) {
    const QByteArray photo =
        testutil::readFile(MUGSMITH_SOURCE_DIR "/tests/faces/photos/grace_hopper_512x512.jpg");
    ASSERT_FALSE(photo.isEmpty());
    const auto client = shared->client();
    const httplib::Result found = client->Post("/v1/faces", photo.toStdString(), "image/jpeg");
    ASSERT_TRUE(found && found->status == 200);
    const std::string id = found->get_header_value("Photo-Id");
    // The id is the SHA-256 of the bytes sent, in small hex digits, so a client can work it out by
    // itself.
    EXPECT_EQ(id, QCryptographicHash::hash(photo, QCryptographicHash::Sha256).toHex().toStdString());
    // Takes the photo's source as a JSON object, so the two scenes differ in nothing but
    // {"upload": ...} or {"data": ...}.
    auto scene = [](const std::string& photoSource) {
        return R"({"faces": [{"photo": )" + photoSource + R"(, "style": "levels", "threshold": 120, "x": 90, "y": 60}],
                   "format": "png"})";
    };
    const httplib::Result byId = client->Post("/v1/compose", scene(R"({"upload": ")" + id + R"("})"), kJson);
    const httplib::Result byData = client->Post("/v1/compose", scene(R"({"data": ")" + base64(photo) + R"("})"), kJson);
    ASSERT_TRUE(byId && byData);
    ASSERT_EQ(byId->status, 200) << byId->body;
    EXPECT_EQ(byId->body, byData->body);
    // Equal tags too: the tag stands for the photo's content and not for the way the scene names
    // it, so a client that changes from one way to the other keeps its cached picture.
    EXPECT_EQ(byId->get_header_value("ETag"), byData->get_header_value("ETag"));
    // A photo the service does not hold: the client is told to send it again.
    std::string unknown = id;
    // Changes the first digit to one it cannot already be: 0 becomes 1, all others become 0. The
    // id keeps its length and its hex digits, so it is refused as unknown and not as malformed.
    unknown[0] = unknown[0] == '0' ? '1' : '0';
    const httplib::Result gone = client->Post("/v1/compose", scene(R"({"upload": ")" + unknown + R"("})"), kJson);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
    // A code of its own, different from unknown_asset, tells the client that sending the photo
    // again will help.
    EXPECT_EQ(errorCode(gone), "unknown_upload");
}

TEST_F(ComposeService, PageFilesAndThumbnailsAreCachedByEtag) {
    const auto client = shared->client();
    for (const char* path : {"/", "/v1/page/", "/v1/page/page.js", "/v1/page/page.css", "/v1/assets"}) {
        SCOPED_TRACE(path);
        const httplib::Result first = client->Get(path);
        ASSERT_TRUE(first && first->status == 200);
        const std::string etag = first->get_header_value("ETag");
        ASSERT_FALSE(etag.empty());
        // A weak tag would start with W/, so a quote in front means a strong one.
        EXPECT_EQ(etag.front(), '"') << "a strong tag: " << etag;
        // no-cache lets a browser keep its copy but makes it ask each time, which is why the 304
        // answers checked below matter.
        EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache");
        const httplib::Result again = client->Get(path, {{"If-None-Match", etag}});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 304);
        EXPECT_TRUE(again->body.empty());
        EXPECT_EQ(again->get_header_value("ETag"), etag);
        // Among other tags, and weakly compared as If-None-Match is.
        EXPECT_EQ(client->Get(path, {{"If-None-Match", "\"other\", W/" + etag}})->status, 304);
        // A tag that does not match must bring the full body again.
        const httplib::Result otherTag = client->Get(path, {{"If-None-Match", "\"other\""}});
        EXPECT_EQ(otherTag->status, 200);
        EXPECT_EQ(otherTag->body, first->body);
    }
    EXPECT_EQ(client->Get("/")->body, client->Get("/v1/page/")->body);
    // Deflated for a browser that takes it, plain for one that does not.
    client->set_decompress(false);
    // The client was just told not to decompress, so the bodies are seen as they came over the
    // wire. Here deflate is named but with q=0, which forbids it: a plain search for the word in
    // the header would wrongly choose it.
    const httplib::Result plain = client->Get("/v1/page/page.js", {{"Accept-Encoding", "gzip;q=1, deflate;q=0"}});
    const httplib::Result deflated = client->Get("/v1/page/page.js", {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(plain && deflated);
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    EXPECT_EQ(deflated->get_header_value("Content-Encoding"), "deflate");
    // Less than half the plain size, so the header is not merely claimed over an uncompressed
    // body.
    EXPECT_LT(deflated->body.size(), plain->body.size() / 2);
    // qUncompress expects the plain length as four big-endian bytes in front of the zlib data, and
    // an HTTP body has none, so it is put there: 1000 would be 00 00 03 E8.
    QByteArray withLength(4, '\0');
    qToBigEndian(quint32(plain->body.size()), withLength.data());
    EXPECT_EQ(qUncompress(withLength + QByteArray::fromStdString(deflated->body)).toStdString(), plain->body);
    // Switched back because the answers below, the listing among them, are read as plain content.
    client->set_decompress(true);

    // A 560 x 600 body asked for at 100 comes at the next side served, 128.
    const std::string body = "/v1/assets/" + QUrl::toPercentEncoding("body/熊猫人/no face/1.png", "/").toStdString();
    // The body without a size is the measure for the thumbnails: each must be smaller in bytes and
    // have another tag.
    const httplib::Result whole = client->Get(body);
    ASSERT_TRUE(whole && whole->status == 200);
    struct Case {
        const char* size;
        int status;
        int longerSide;
    };
    // Starts with the tag of the whole picture. The sizes served add 128, 32 and 256, which makes
    // four; 100 and 128 share one, because both give the same thumbnail.
    std::set<std::string> etags{whole->get_header_value("ETag")};
    // A size is rounded up to a served side: 100 gives 128 and 1 gives 32, and 4000 stops at the
    // largest, 256. Zero, negative numbers, words and 99999 are bad requests and not rounded.
    for (const Case& c : {Case{"100", 200, 128}, Case{"128", 200, 128}, Case{"1", 200, 32}, Case{"4000", 200, 256},
                          Case{"0", 400, 0}, Case{"-5", 400, 0}, Case{"big", 400, 0}, Case{"99999", 400, 0}}) {
        SCOPED_TRACE(c.size);
        const httplib::Result r = client->Get(body + "?size=" + c.size);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, c.status) << r->body;
        if (c.status != 200) {
            EXPECT_EQ(errorCode(r), "bad_request");
            continue;
        }
        EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
        const QImage thumb = decodePicture(QByteArray::fromStdString(r->body));
        ASSERT_FALSE(thumb.isNull());
        // Only the longer side is fixed. This body is 560 by 600, so at 128 the height is 128 and
        // the width about 119.
        EXPECT_EQ(std::max(thumb.width(), thumb.height()), c.longerSide);
        EXPECT_LT(r->body.size(), whole->body.size());
        const std::string etag = r->get_header_value("ETag");
        etags.insert(etag);
        EXPECT_EQ(client->Get(body + "?size=" + c.size, {{"If-None-Match", etag}})->status, 304);
    }
    EXPECT_EQ(etags.size(), 4u) << "each side served has an ETag of its own";
    // A face smaller than the side asked for comes whole.
    const QJsonObject listing = QJsonDocument::fromJson(QByteArray::fromStdString(client->Get("/v1/assets")->body)).object();
    const QJsonObject face = listing["faces"][0]["pictures"][0].toObject();
    // The comparison below holds only for a face that fits in 256 already; a larger one would be
    // scaled and differ from its file.
    ASSERT_LE(std::max(face["width"].toInt(), face["height"].toInt()), 256);
    const std::string facePath =
        "/v1/assets/" + QUrl::toPercentEncoding(face["id"].toString(), "/").toStdString();
    EXPECT_EQ(client->Get(facePath + "?size=256")->body, client->Get(facePath)->body);
}

// The whole answer to a request head sent alone (its body held back), read
// on a socket of its own.
std::string answerToHead(int port, const std::string& head) {
    // A plain socket, because an HTTP client would send the body along with the head. If
    // connecting or sending fails the reply comes back empty.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(sock, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
        ::close(sock);
        return reply;
    }
    char buf[4096];
    // The head, then the body its Content-Length gives.
    const auto whole = [&reply] {
        // The answer is complete once the head has ended and as many bytes as Content-Length says
        // have followed: a head of 100 bytes, the 4 of the empty line and a length of 50 make 154.
        // The length is searched for only within the head, and 16 is the number of characters in
        // the header's name with its colon and space.
        const size_t end = reply.find("\r\n\r\n");
        const size_t at = reply.find("Content-Length: ");
        return end != std::string::npos && at < end && reply.size() >= end + 4 + std::stoul(reply.substr(at + 16));
    };
    // Stops as soon as the answer is whole instead of reading until the connection closes, since
    // the service could keep it open. A closed connection or an error ends the loop too, with
    // whatever came.
    for (ssize_t n; !whole() && (n = ::recv(sock, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
    ::close(sock);
    return reply;
}

// The head announces 21 MB, one more than the service takes, and nothing follows it. A service
// that waited for the body before judging would have nothing to answer yet.
TEST_F(ComposeService, TooLargeABodyIsRefusedBeforeItIsSent) {
    // The head alone tells: the answer comes before any of the body is sent.
    const std::string reply = answerToHead(shared->port(), "POST /v1/compose HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                                           "Content-Length: " + std::to_string(21 * 1024 * 1024) + "\r\n\r\n");
    // The first 12 characters are the protocol, a space and the status.
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 413") << reply;
    // The service's error object, saying the most it takes.
    const QJsonObject error = QJsonDocument::fromJson(QByteArray::fromStdString(reply.substr(reply.find("\r\n\r\n") + 4)))
                                  .object()
                                  .value("error")
                                  .toObject();
    EXPECT_EQ(error.value("code").toString(), "too_large") << reply;
    EXPECT_TRUE(error.value("message").toString().contains("20 MB")) << reply;
}

TEST_F(ComposeService, PictureFormatsAndSizes) {
    const auto client = shared->client();
    // A scene without body, faces or captions is valid and comes out in the size asked for.
    const httplib::Result png = client->Post("/v1/compose", R"({"width": 123, "height": 45, "format": "png"})", kJson);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(decodePicture(QByteArray::fromStdString(png->body)).size(), QSize(123, 45));
    // The example names neither format nor size, so this also pins the defaults: a JPEG of 400 by
    // 400.
    const httplib::Result jpeg = client->Post("/v1/compose", kExample, kJson);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->get_header_value("Content-Type"), "image/jpeg");
    const QImage picture = decodePicture(QByteArray::fromStdString(jpeg->body));
    ASSERT_EQ(picture.size(), QSize(400, 400));
    // The body and the faces are drawn: the picture is not blank.
    std::set<QRgb> colours;
    // Looks at 20 by 20 points and drops the low four bits of each channel, so the small noise of
    // JPEG does not count as new colours: 0xfdfefc and 0xffffff both become 0xf0f0f0. A blank
    // picture would give a single colour.
    for (int y = 0; y < 400; y += 20)
        for (int x = 0; x < 400; x += 20) colours.insert(picture.pixel(x, y) & 0xf0f0f0);
    EXPECT_GT(colours.size(), 4u);

    // A moving face, listed as such, plays in a GIF answer.
    const httplib::Result listing = client->Get("/v1/assets");
    ASSERT_TRUE(listing);
    std::map<QString, bool> animated;
    for (const QJsonValue& category :
         QJsonDocument::fromJson(QByteArray::fromStdString(listing->body)).object().value("faces").toArray())
        for (const QJsonValue& picture : category.toObject().value("pictures").toArray())
            animated[picture.toObject().value("id").toString()] = picture.toObject().value("animated").toBool();
    EXPECT_TRUE(animated[QStringLiteral("face/生气/7.gif")]);
    EXPECT_FALSE(animated[QStringLiteral("face/生气/1.png")]);
    const httplib::Result gif = client->Post(
        "/v1/compose", R"({"faces": [{"asset": "face/生气/7.gif"}], "width": 200, "height": 200, "format": "gif"})", kJson);
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->status, 200) << gif->body;
    EXPECT_EQ(gif->get_header_value("Content-Type"), "image/gif");
    // The frames are counted in the answer's own bytes: a GIF with one frame would have the right
    // type and size and still not move.
    const gif::Facts facts = gif::inspect(QByteArray::fromStdString(gif->body));
    EXPECT_TRUE(facts.isGif);
    EXPECT_GT(facts.frames, 1);
    EXPECT_EQ(QSize(facts.width, facts.height), QSize(200, 200));
}

// Eight clients send four requests each at once, 32 in all, and every answer must equal, byte for
// byte, the picture made for the same scene when nothing else was running.
TEST_F(ComposeService, ConcurrentRequestsGetTheirOwnPictures) {
    // Each scene is told apart by its size; each comes back as made alone.
    auto scene = [](int i) {
        // The number i goes into the face's place, the caption and the width, so a picture or a
        // part of one that ends up in another request's answer changes its bytes.
        return R"({"body": {"asset": "body/豆豆人/no face/2.png"}, "faces": [{"asset": "face/生气/1.png", "x": )" +
               std::to_string(20 * i) + R"(, "y": 50, "zoom": 0.5}], "top": "第)" + std::to_string(i) +
               R"(张", "width": )" + std::to_string(200 + i) + R"(, "height": 200})";
    };
    constexpr int kClients = 8, kEach = 4;
    std::vector<std::string> alone(kClients);
    // The references are made one by one before any thread starts; afterwards the threads only
    // read them.
    for (int i = 0; i < kClients; ++i) {
        const httplib::Result r = shared->client()->Post("/v1/compose", scene(i), kJson);
        ASSERT_TRUE(r && r->status == 200);
        alone[static_cast<size_t>(i)] = r->body;
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        // i is captured by value, because the loop goes on while the thread runs. Each thread has
        // a client of its own, and failures are only counted here and judged after the join.
        threads.emplace_back([&, i] {
            const auto client = shared->client();
            for (int k = 0; k < kEach; ++k) {
                const httplib::Result r = client->Post("/v1/compose", scene(i), kJson);
                if (!r || r->status != 200 || r->body != alone[static_cast<size_t>(i)]) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Guards the test itself: if two references were equal, a swap between them would pass unseen.
    std::set<std::string> distinct(alone.begin(), alone.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kClients));
}

TEST_F(ComposeService, EtagRoundTrip) {
    const auto client = shared->client();
    const httplib::Result first = client->Post("/v1/compose", kExample, kJson);
    ASSERT_TRUE(first && first->status == 200);
    const std::string etag = first->get_header_value("ETag");
    ASSERT_FALSE(etag.empty());
    // The same scene written otherwise (keys in another order, spaces) is
    // the same scene.
    const std::string reordered =
        R"({"top":"我就静静地看着你","bottom":"不说话","faces":[{"zoom":0.42,"y":32,"x":150,"asset":"face/开心/1.png"}],)"
        R"("body":{"zoom":0.62,"asset":"body/熊猫人/no face/1.png"}})";
    const httplib::Result again = client->Post("/v1/compose", {{"If-None-Match", etag}}, reordered, kJson);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());
    EXPECT_EQ(again->get_header_value("ETag"), etag);
    // If-None-Match may carry several tags, and one that matches is enough.
    const httplib::Result listed = client->Post("/v1/compose", {{"If-None-Match", "\"other\", " + etag}}, kExample, kJson);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 304);
    // Another caption, or another uploaded picture, is another picture.
    std::string changed = kExample;
    // The caption is found and replaced by bytes, not characters: the three characters take nine
    // bytes in UTF-8. The rest of the example stays as it was, so the caption alone must bring a
    // new tag.
    changed.replace(changed.find("不说话"), std::string("不说话").size(), "说话");
    const httplib::Result other = client->Post("/v1/compose", {{"If-None-Match", etag}}, changed, kJson);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    EXPECT_NE(other->get_header_value("ETag"), etag);
    // Sends a scene whose uploaded picture is a square of the given colour, so two scenes differ
    // only in the data of the picture.
    auto upload = [&](QColor c, const std::string& ifNoneMatch) {
        const std::string scene = R"({"body": {"data": ")" + base64(testutil::makePng(50, 50, c)) + R"("}})";
        return client->Post("/v1/compose", {{"If-None-Match", ifNoneMatch}}, scene, kJson);
    };
    const httplib::Result red = upload(Qt::red, "");
    ASSERT_TRUE(red && red->status == 200);
    // The red picture's tag is sent with the green one. A tag made from the scene without the
    // picture's bytes would match here and give 304, leaving the client with the wrong colour.
    const httplib::Result green = upload(Qt::green, red->get_header_value("ETag"));
    ASSERT_TRUE(green);
    EXPECT_EQ(green->status, 200);
    EXPECT_EQ(upload(Qt::red, red->get_header_value("ETag"))->status, 304);
}

TEST(ComposeServiceLimits, DeadlinePassedAnswers504) {
    Service service({"--deadline-ms", "20", "--workers", "1"});
    const auto client = service.client();
    // The scene needs some tenths of a second and the deadline is 20 ms, so the answer is due long
    // before the picture could be done.
    const httplib::Result slow = client->Post("/v1/compose", heavyScene(), kJson);
    ASSERT_TRUE(slow) << httplib::to_string(slow.error());
    EXPECT_EQ(slow->status, 504);
    EXPECT_EQ(errorCode(slow), "deadline");
    // The worker gives up the late picture: the service answers on.
    const httplib::Result health = client->Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

TEST(ComposeServiceLimits, AHeavySceneGivenUpFreesItsWorkerForTheNext) {
    // The only worker went on painting a late picture for a second or more,
    // so a light scene queued behind it got 504 too.
    Service service({"--deadline-ms", "600", "--workers", "1"});
    // Built before the clock matters, as it reads and encodes a file.
    const std::string heavy = twoSecondScene();
    const std::string light = R"({"body": {"asset": "body/熊猫人/no face/1.png"}, "top": "x", "format": "png"})";
    // The second round shows that the only worker is still in working order after giving up a
    // picture once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int heavyStatus = 0;
        // Runs beside the light request. heavyStatus needs no lock, as it is read only after the
        // join; -1 stands for no answer at all.
        std::thread first([&] {
            const httplib::Result r = service.client()->Post("/v1/compose", heavy, kJson);
            heavyStatus = r ? r->status : -1;
        });
        // Queued behind it, with time to spare once the heavy one is given up.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QElapsedTimer t;
        t.start();
        // Counted from the heavy request, this one is sent at about 300 ms and its deadline ends
        // at about 900. The heavy one is given up at 600, so the worker has some 300 ms to stop
        // and to draw this scene.
        const httplib::Result r = service.client()->Post("/v1/compose", light + std::string(size_t(round), ' '), kJson);
        const qint64 took = t.elapsed();
        // Joined before the ASSERT below: a failed ASSERT leaves the function, and destroying a
        // thread that is not joined ends the whole program.
        first.join();
        EXPECT_EQ(heavyStatus, 504);
        ASSERT_TRUE(r);
        // Its own deadline is 300 ms after the heavy one's: answered 200
        // only when the worker was freed well within that.
        EXPECT_EQ(r->status, 200) << r->body << " after " << took << " ms";
    }
}

TEST(ComposeServiceLimits, TheWorstCaptionGivenUpFreesItsWorkerForTheNext) {
    // Two fitted captions of 1,000 CJK characters with the widest outline at
    // the service's largest side, in see-through letters (each letter's
    // outline stroked on its own: many seconds of work): the worker went on
    // stroking long after the answer, so the light scene behind it got 504
    // too. The light scene's deadline ends 600 ms after the heavy one's, room
    // enough on a loaded machine for a worker that stops between letters.
    Service service({"--deadline-ms", "1000", "--workers", "1"});
    QString text;
    // Steps through the 20,902 code points from 0x4E00 to 0x9FA5 by 7919 and wraps around: offsets
    // 0, 7919, 15838, 2855 and so on. The step and the range share no factor, so the 1,000
    // characters are all different.
    for (int i = 0; i < 1000; ++i) text += QChar(0x4E00 + (i * 7919) % (0x9FA5 - 0x4E00 + 1));
    const QString caption =
        QStringLiteral(R"({"text": "%1", "fit": true, "color": "#80ffffff", "outline": {"width": 50}})").arg(text);
    // One arg fills both %1, so the top and the bottom carry the same caption.
    const std::string heavy =
        QStringLiteral(R"({"top": %1, "bottom": %1, "width": 2048, "height": 2048})").arg(caption).toStdString();
    const std::string light = R"({"top": "x"})";
    int heavyStatus = 0;
    std::thread first([&] {
        const httplib::Result r = service.client()->Post("/v1/compose", heavy, kJson);
        heavyStatus = r ? r->status : -1;
    });
    // The heavy scene is well into its work by now. Its deadline ends at 1000 ms and that of the
    // light scene at about 1600.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    QElapsedTimer t;
    t.start();
    const httplib::Result r = service.client()->Post("/v1/compose", light, kJson);
    const qint64 took = t.elapsed();
    // As above, the thread is joined before an ASSERT can leave the function.
    first.join();
    EXPECT_EQ(heavyStatus, 504);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body << " after " << took << " ms";
}

TEST(ComposeServiceLimits, AGifCutToItsCapSaysSo) {
    // Cut to half its frames at double their delays with no word to the bot.
    Service service({"--max-gif-mb", "1"});
    // %1 stands for the side and is filled in twice, as both width and height.
    const std::string scene = R"({"faces": [{"asset": "face/生气/7.gif", "zoom": 2}], "width": %1, "height": %1, "format": "gif"})";
    // The small GIF fits within the cap and must carry no note; the large one has to be cut and
    // must say so.
    for (const int side : {200, 2048}) {
        SCOPED_TRACE(side);
        const httplib::Result r =
            service.client()->Post("/v1/compose", QString::fromStdString(scene).arg(side).toStdString(), kJson);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        // The cap of 1 MB is 1,048,576 bytes and holds for both sizes.
        EXPECT_LE(r->body.size(), 1u << 20);
        // A header that was not sent reads as an empty string, which is what the small GIF is
        // checked for.
        const std::string note = r->get_header_value("X-Mugsmith-Note");
        if (side == 200)
            EXPECT_EQ(note, "");
        else
            EXPECT_NE(note.find("cut to fit 1 MB"), std::string::npos) << note;
    }
}

TEST(ComposeServiceLimits, PhotosAndScenesDecodeWithinTheBudget) {
    // Half of 128 MB for pictures being decoded: a photo of 4500 x 4500
    // (81 MB decoded) never fits, one of 2000 x 2000 does.
    Service service({"--memory-mb", "128"});
    // A plain white PNG is small as a file, so it is the decoded size that counts: 4500 * 4500 * 4
    // bytes is 81 million, over the 64 MB share, while 2000 * 2000 * 4 is 16 million.
    const httplib::Result big = service.client()->Post(
        "/v1/faces", testutil::makePng(4500, 4500, Qt::white).toStdString(), "image/png");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_EQ(errorCode(big), "too_large");
    const std::string photo = testutil::makePng(2000, 2000, Qt::white).toStdString();
    const httplib::Result fits = service.client()->Post("/v1/faces", photo, "image/png");
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->status, 200) << fits->body;
    // The zoom of 0.05 would draw the picture only 225 pixels wide, but it must be decoded in full
    // first, so it is refused like the photo.
    const httplib::Result scene = service.client()->Post(
        "/v1/compose", R"({"body": {"data": ")" + base64(testutil::makePng(4500, 4500, Qt::white)) + R"(", "zoom": 0.05}})",
        kJson);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->status, 413);
    EXPECT_EQ(errorCode(scene), "too_large");
}

TEST(ComposeServiceLimits, PaintingThatCouldNeverFitIs413) {
    // Scenes may take 32 MB of 64 together. At 2048 a moving GIF takes
    // about 60 MB to draw and encode and a still GIF over 100 MB, though
    // their pictures decode to a few kilobytes: they were painted all the
    // same. A 2048 JPEG (16 MB) is still drawn.
    Service service({"--memory-mb", "64"});
    const std::string fire = base64(testutil::readFile(MUGSMITH_SOURCE_DIR "/tests/platform/corpus/giflib/fire.gif"));
    const std::string still = base64(testutil::makePng(60, 40, Qt::red));
    // Hides the outer Row within this test. The picture is held by reference, so the strings above
    // must live as long as the rows.
    struct Row {
        const char* name;
        const std::string& picture;
        const char* format;
        int status;
    };
    const Row rows[] = {
        {"moving GIF", fire, "gif", 413},
        {"still GIF", still, "gif", 413},
        {"JPEG", fire, "jpeg", 200},
    };
    for (const Row& r : rows) {
        const httplib::Result made = service.client()->Post(
            "/v1/compose",
            R"({"body": {"data": ")" + r.picture + R"(", "zoom": 4}, "width": 2048, "height": 2048, "format": ")" +
                r.format + R"("})",
            kJson);
        ASSERT_TRUE(made) << r.name;
        EXPECT_EQ(made->status, r.status) << r.name << ": " << made->body;
        // The row that succeeds has a picture for a body and no error to read.
        if (r.status != 413) continue;
        EXPECT_EQ(errorCode(made), "too_large") << r.name;
        // too_large is also the code for a body or a decoded picture over its limit, so the
        // message is needed to show that painting was the reason.
        EXPECT_NE(made->body.find("painting and encoding"), std::string::npos) << r.name << ": " << made->body;
    }
}

TEST(ComposeServiceLimits, APhotoTheStoreCouldNeverKeepIsRefused) {
    // The kept photos' share of 64 MB is 6 MB: a 7 MB photo was answered
    // with an id that named nothing, one of 1 MB is kept as before.
    Service service({"--memory-mb", "64"});
    // A tiny valid PNG with padding behind its end. It still decodes, and cheaply, so the two
    // requests differ only in the bytes the store would have to keep.
    const QByteArray small = testutil::makePng(64, 64, Qt::white);
    const httplib::Result big =
        service.client()->Post("/v1/faces", (small + QByteArray(7 << 20, 'x')).toStdString(), "image/png");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413) << big->body;
    EXPECT_EQ(errorCode(big), "too_large");
    // A refused photo must come without an id, or the client would name it in later scenes and get
    // unknown_upload.
    EXPECT_EQ(big->get_header_value("Photo-Id"), "");
    const httplib::Result kept =
        service.client()->Post("/v1/faces", (small + QByteArray(1 << 20, 'x')).toStdString(), "image/png");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, 200) << kept->body;
    // 64 hex digits, the length of a SHA-256.
    EXPECT_EQ(kept->get_header_value("Photo-Id").size(), 64u);
}

TEST(ComposeServiceLimits, ABodyLargerThanAllBodiesMayHoldIs413) {
    // Bodies may hold an eighth of 64 MB together: a 9 MB one was told 503
    // "try again" however often it came back.
    Service service({"--memory-mb", "64"});
    // 9 MB is below the 20 MB a single body may have by default, so the refusal comes from the
    // memory setting. Only the head is sent, so the announced length must be enough to decide.
    const std::string reply = answerToHead(service.port(), "POST /v1/faces HTTP/1.1\r\nHost: x\r\nContent-Type: image/png\r\n"
                                                           "Content-Length: " + std::to_string(9 << 20) + "\r\n\r\n");
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 413") << reply;
    EXPECT_NE(reply.find("too_large"), std::string::npos) << reply;
}

TEST(ComposeServiceLimits, AThumbnailDecodesWithinTheBudget) {
    // A thumbnail's decoding was counted nowhere: a 4000 x 3000 face takes
    // 48 MB decoded, more than the 32 MB that pictures being decoded may
    // take of 64 MB. The file itself is still served.
    const testutil::SandboxDir dir;
    // The pictures are written before the service starts, which gets the directory as its
    // --assets. Below it, the path face/a/big.png is the id to ask for. The directory is declared
    // before the service and so is removed after it has gone.
    dir.write("assets/face/a/big.png", testutil::makeLargePlainPng(4000, 3000));
    dir.write("assets/face/a/small.png", testutil::makeLargePlainPng(400, 300));
    Service service({"--memory-mb", "64", "--assets", QString::fromStdString((dir / "assets").string())});
    const httplib::Result big = service.client()->Get("/v1/assets/face/a/big.png?size=64");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413) << big->body;
    EXPECT_EQ(errorCode(big), "too_large");
    // Without a size the same picture is served, as nothing has to be decoded for that.
    EXPECT_EQ(service.client()->Get("/v1/assets/face/a/big.png")->status, 200);
    const httplib::Result small = service.client()->Get("/v1/assets/face/a/small.png?size=64");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200) << small->body;
    // 400 by 300 at a size of 64 becomes 64 wide, the width being the longer side.
    EXPECT_EQ(decodePicture(QByteArray::fromStdString(small->body)).width(), 64);
}

TEST(ComposeServiceLimits, FullQueueAnswers503WithRetryAfter) {
    // One picture can be made and one can wait, so six requests at once are more than the service
    // holds.
    Service service({"--workers", "1", "--queue", "1"});
    constexpr int kClients = 6;
    // Sized beforehand, and each thread writes only its own element, so no lock is needed; they
    // are read after the join.
    std::vector<int> statuses(kClients);
    std::vector<std::string> retryAfter(kClients), codes(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            const httplib::Result r = service.client()->Post("/v1/compose", heavyScene(), kJson);
            statuses[static_cast<size_t>(i)] = r ? r->status : -1;
            if (r) retryAfter[static_cast<size_t>(i)] = r->get_header_value("Retry-After");
            if (r && r->status != 200) codes[static_cast<size_t>(i)] = errorCode(r);
        });
    }
    for (auto& t : threads) t.join();
    int ok = 0, busy = 0;
    for (int i = 0; i < kClients; ++i) {
        if (statuses[static_cast<size_t>(i)] == 200) ++ok;
        if (statuses[static_cast<size_t>(i)] == 503) {
            ++busy;
            // The client is told to come back after one second.
            EXPECT_EQ(retryAfter[static_cast<size_t>(i)], "1");
            EXPECT_EQ(codes[static_cast<size_t>(i)], "busy");
        }
    }
    // Every request gets one of the two answers and none is dropped. How many of each depends on
    // how the threads arrive, so only at least one of both is asked for.
    EXPECT_EQ(ok + busy, kClients);
    EXPECT_GE(ok, 1);
    EXPECT_GE(busy, 1);
}

TEST(ComposeServiceLimits, APictureBeingMadeAtSigtermIsFinished) {
    // Pictures over a second were answered 503 at SIGTERM, their work lost.
    // The grace is long here: the picture must be finished, however slowly
    // a loaded or instrumented build draws it.
    Service service({"--workers", "1", "--grace-ms", "60000"});
    // About two seconds of work, so the signal sent after 300 ms falls while the picture is being
    // made.
    const std::string scene = twoSecondScene();
    int status = 0;
    std::thread client([&] {
        const httplib::Result r = service.client()->Post("/v1/compose", scene, kJson);
        status = r ? r->status : -1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(static_cast<pid_t>(service.process().processId()), SIGTERM);
    // The answer is awaited first: it has to arrive although the service is already ending.
    client.join();
    EXPECT_EQ(status, 200);
    ASSERT_TRUE(service.process().waitForFinished(60000));
    // Exit code 0 shows that the service ended by itself after handling the signal.
    EXPECT_EQ(service.process().exitCode(), 0);
}

TEST(ComposeServiceLimits, SigtermEndsSoonAnsweringWhatItHolds) {
    // The queue has room for all four requests, so none is turned away before the signal comes.
    Service service({"--workers", "1", "--queue", "8"});
    constexpr int kClients = 4;
    std::vector<int> statuses(kClients, 0);
    // Atomic because the main thread polls it while the request threads still run.
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            const httplib::Result r = service.client()->Post("/v1/compose", heavyScene(), kJson);
            statuses[static_cast<size_t>(i)] = r ? r->status : -1;
            ++answered;
        });
    }
    // Once one is answered, the others were read and wait or are being made.
    ASSERT_TRUE(testutil::waitUntil([&] { return answered.load() > 0; }, std::chrono::seconds(60)));
    // Started just before the signal, so the time measured is that from the signal to the end of
    // the process.
    QElapsedTimer t;
    t.start();
    ::kill(static_cast<pid_t>(service.process().processId()), SIGTERM);
    // The listener closes at once, while the picture being made is finished:
    // retrying clients are refused by the system instead of queued for a 503.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // A bare connection attempt tells a closed port from a service that accepts and then answers
    // 503; the first is what is wanted here.
    const int late = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(service.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::connect(late, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(late);
    // Waits longer than the 2000 ms allowed below, so a service that is somewhat slow is reported
    // with its real time.
    ASSERT_TRUE(service.process().waitForFinished(5000));
    const qint64 took = t.elapsed();
    for (auto& th : threads) th.join();
    EXPECT_LT(took, 2000) << "the service took " << took << " ms to end";
    // Tells an orderly end from a crash, or from the signal simply killing the process.
    EXPECT_EQ(service.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.process().exitCode(), 0);
    EXPECT_EQ(service.process().readAllStandardError(), "");  // a quiet start and end
    // Each request held at the signal gets a finished picture or a 503; -1, a connection closed
    // without an answer, fails.
    for (int s : statuses) EXPECT_TRUE(s == 200 || s == 503) << s;
}

}  // namespace
