#include "common/pdf_document.h"

#include "common/output_file.h"

#include <QFile>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <hpdf.h>
#include <hpdf_conf.h>
#include <hpdf_consts.h>
#include <hpdf_doc.h>
#include <hpdf_gstate.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>
#include <hpdf_utils.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vantrel::pdf {

namespace {

// CP1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr std::array<char16_t, 32> CP1252_HIGH = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr char REPLACEMENT = '?';

char win_ansi_byte(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F)
        return REPLACEMENT; // control characters have no glyph, and NUL would end the C string
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (size_t i = 0; i < CP1252_HIGH.size(); ++i)
        if (CP1252_HIGH[i] != 0 && CP1252_HIGH[i] == cp)
            return static_cast<char>(0x80 + i);
    return REPLACEMENT;
}

const char* const BASE14[] = {
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Symbol",      "ZapfDingbats"};

bool is_base14(const char* font) {
    for (const char* name : BASE14)
        if (std::strcmp(name, font) == 0)
            return true;
    return false;
}

const char* encoding_for(const char* font) {
    // The two symbol fonts only have their built-in encoding.
    if (std::strcmp(font, "Symbol") == 0 || std::strcmp(font, "ZapfDingbats") == 0)
        return nullptr;
    return "WinAnsiEncoding";
}

QString error_text(HPDF_Doc doc, const char* what) {
    const unsigned long code = HPDF_GetError(doc);
    const unsigned long detail = HPDF_GetErrorDetail(doc);
    HPDF_ResetError(doc);
    return QStringLiteral("%1 failed (libharu error 0x%2, detail %3)")
        .arg(QLatin1String(what))
        .arg(code, 4, 16, QLatin1Char('0'))
        .arg(detail);
}

// Advance widths (in 1/1000 em) of the 256 WinAnsi bytes, per font, read once from
// libharu's AFM data through a private document.
using WidthTable = std::array<double, 256>;

const WidthTable& load_width_table(const char* font);

// Callers pass the same few name literals over and over: the last table found is kept
// per thread (tables are never removed, so the reference stays valid).
const WidthTable& width_table(const char* font) {
    thread_local const char* last_font = nullptr;
    thread_local const WidthTable* last_table = nullptr;
    if (font != last_font) {
        last_table = &load_width_table(font);
        last_font = font;
    }
    return *last_table;
}

const WidthTable& load_width_table(const char* font) {
    static std::mutex mutex;
    static std::map<std::string, WidthTable> tables;
    std::lock_guard lock(mutex);
    auto found = tables.find(font);
    if (found != tables.end())
        return found->second;
    if (!is_base14(font))
        throw PdfError(QStringLiteral("Unknown font: %1").arg(QLatin1String(font)).toStdString());
    HPDF_Doc doc = HPDF_New(nullptr, nullptr);
    if (!doc)
        throw PdfError("Cannot create a PDF document (out of memory)");
    WidthTable table{};
    HPDF_Font hfont = HPDF_GetFont(doc, font, encoding_for(font));
    if (hfont) {
        for (int b = 1; b < 256; ++b) {
            const HPDF_BYTE byte = static_cast<HPDF_BYTE>(b);
            table[static_cast<size_t>(b)] = HPDF_Font_TextWidth(hfont, &byte, 1).width;
        }
    }
    const bool ok = hfont != nullptr && HPDF_GetError(doc) == HPDF_OK;
    const QString error = ok ? QString() : error_text(doc, "Loading font metrics");
    HPDF_Free(doc);
    if (!ok)
        throw PdfError(error.toStdString());
    return tables.emplace(font, table).first->second;
}

// ---- TrueType faces for the characters WinAnsi lacks ----

// One installed TrueType font file (or one face of a collection).
struct FaceFile {
    std::string path;
    int index = 0;
    bool collection = false;
};

// Loads a face into `doc` through libharu's UTF-8 (Identity-H, 16-bit CID) path; the
// document must have its UTF encodings on. Returns nullptr with the document's error
// set when libharu refuses the file.
HPDF_Font load_face(HPDF_Doc doc, const FaceFile& file) {
    const char* name = file.collection
                           ? HPDF_LoadTTFontFromFile2(doc, file.path.c_str(),
                                                      static_cast<HPDF_UINT>(file.index), HPDF_TRUE)
                           : HPDF_LoadTTFontFromFile(doc, file.path.c_str(), HPDF_TRUE);
    if (!name)
        return nullptr;
    return HPDF_GetFont(doc, name, "UTF-8");
}

struct Face {
    FaceFile file;
    FcCharSet* charset = nullptr;
    HPDF_Doc metrics_doc = nullptr; // private, for widths without a Document
    HPDF_Font metrics_font = nullptr;
    std::unordered_map<char32_t, int> widths;
};

bool is_collection(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char magic[4] = {};
    const bool ttc = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "ttcf", 4) == 0;
    std::fclose(f);
    return ttc;
}

// The DejaVu face standing in for a base-14 font: same style of letter, same weight.
struct StandIn {
    const char* family;
    bool bold;
};

StandIn stand_in_for(const char* font) {
    const bool bold = std::strstr(font, "Bold") != nullptr;
    if (std::strncmp(font, "Times", 5) == 0)
        return {"DejaVu Serif", bold};
    if (std::strncmp(font, "Courier", 7) == 0)
        return {"DejaVu Sans Mono", bold};
    return {"DejaVu Sans", bold};
}

FcPattern* font_pattern(const StandIn& want) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(want.family));
    FcPatternAddInteger(pattern, FC_WEIGHT, want.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    return pattern;
}

// A font libharu can embed: TrueType outlines (not CFF), not a colour bitmap font.
bool usable_format(FcPattern* font) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
        std::strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0)
        return false;
    FcBool color = FcFalse;
    if (FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color)
        return false;
    FcBool outline = FcTrue;
    return !(FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline);
}

// Faces are found through fontconfig and measured through libharu, once per process;
// the registry is shared by every thread and document.
class FaceRegistry {
public:
    // Never destroyed: its libharu documents stay reachable for the whole process,
    // and no worker finishing late meets a registry already torn down.
    static FaceRegistry& instance() {
        static FaceRegistry* registry = new FaceRegistry;
        return *registry;
    }

    // The face that draws `cp` in place of base-14 `font`, or -1 when none has it.
    int face_for(const char* font, char32_t cp) {
        std::lock_guard lock(mutex_);
        const int slot = stand_in_slot(font);
        const uint64_t key = (static_cast<uint64_t>(slot) << 32) | cp;
        const auto cached = chosen_.find(key);
        if (cached != chosen_.end())
            return cached->second;
        const int face = find_face(slot, cp);
        chosen_.emplace(key, face);
        return face;
    }

    // Advance width of `cp` in `face`, in 1/1000 em.
    int width(int face, char32_t cp) {
        std::lock_guard lock(mutex_);
        Face& f = faces_[static_cast<size_t>(face)];
        const auto cached = f.widths.find(cp);
        if (cached != f.widths.end())
            return cached->second;
        const int w = HPDF_Font_GetUnicodeWidth(f.metrics_font, static_cast<HPDF_UNICODE>(cp));
        f.widths.emplace(cp, w);
        return w;
    }

    FaceFile file(int face) {
        std::lock_guard lock(mutex_);
        return faces_[static_cast<size_t>(face)].file;
    }

private:
    struct Slot {
        StandIn want;
        int primary = -1; // the DejaVu face, or -1 when it is not installed
    };

    int stand_in_slot(const char* font) {
        const auto found = slot_of_font_.find(font);
        if (found != slot_of_font_.end())
            return found->second;
        if (!initialized_) {
            initialized_ = true;
            config_ready_ = FcInit() == FcTrue;
        }
        const StandIn want = stand_in_for(font);
        int slot = -1;
        for (size_t i = 0; i < slots_.size(); ++i)
            if (std::strcmp(slots_[i].want.family, want.family) == 0 &&
                slots_[i].want.bold == want.bold)
                slot = static_cast<int>(i);
        if (slot < 0) {
            slots_.push_back({want, match_stand_in(want)});
            slot = static_cast<int>(slots_.size()) - 1;
        }
        slot_of_font_.emplace(font, slot);
        return slot;
    }

    // The installed DejaVu face itself; fontconfig would otherwise hand back any font.
    int match_stand_in(const StandIn& want) {
        if (!config_ready_)
            return -1;
        FcPattern* pattern = font_pattern(want);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        int face = -1;
        FcChar8* family = nullptr;
        if (match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
            std::strcmp(reinterpret_cast<const char*>(family), want.family) == 0 &&
            usable_format(match))
            face = add_face(match);
        if (match)
            FcPatternDestroy(match);
        return face;
    }

    int find_face(int slot, char32_t cp) {
        const Slot& s = slots_[static_cast<size_t>(slot)];
        if (s.primary >= 0 && FcCharSetHasChar(faces_[static_cast<size_t>(s.primary)].charset, cp))
            return s.primary;
        // DejaVu Sans of the same weight has most symbols the serif and mono faces lack.
        int& sans = sans_face_[s.want.bold ? 1 : 0];
        if (sans == UNSET)
            sans = match_stand_in({"DejaVu Sans", s.want.bold});
        if (sans >= 0 && faces_[static_cast<size_t>(sans)].metrics_font &&
            FcCharSetHasChar(faces_[static_cast<size_t>(sans)].charset, cp))
            return sans;
        // A face already in use keeps the number of embedded fonts low.
        for (size_t i = 0; i < faces_.size(); ++i)
            if (faces_[i].metrics_font && FcCharSetHasChar(faces_[i].charset, cp))
                return static_cast<int>(i);
        if (!config_ready_)
            return -1;
        FcPattern* pattern = font_pattern(s.want);
        FcCharSet* wanted = FcCharSetCreate();
        FcCharSetAddChar(wanted, cp);
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        FcCharSetDestroy(wanted);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
        int face = -1;
        for (int i = 0; sorted && i < sorted->nfont && face < 0; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcCharSet* charset = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
                !FcCharSetHasChar(charset, cp) || !usable_format(font))
                continue;
            const int candidate = add_face(font);
            if (candidate >= 0 && faces_[static_cast<size_t>(candidate)].metrics_font)
                face = candidate;
        }
        if (sorted)
            FcFontSetDestroy(sorted);
        return face;
    }

    // Registers the face of a fontconfig pattern (once per file and index) and loads
    // its metrics; a face libharu cannot load stays registered without metrics.
    int add_face(FcPattern* font) {
        FcChar8* path = nullptr;
        int index = 0;
        FcCharSet* charset = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
            return -1;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        if (index >> 16 != 0)
            return -1; // a named instance of a variable font
        const std::string file_path(reinterpret_cast<const char*>(path));
        for (size_t i = 0; i < faces_.size(); ++i)
            if (faces_[i].file.path == file_path && faces_[i].file.index == index)
                return static_cast<int>(i);
        Face face;
        face.file = {file_path, index, is_collection(file_path)};
        face.charset = FcCharSetCopy(charset);
        face.metrics_doc = HPDF_New(nullptr, nullptr);
        if (face.metrics_doc && HPDF_UseUTFEncodings(face.metrics_doc) == HPDF_OK) {
            face.metrics_font = load_face(face.metrics_doc, face.file);
            if (HPDF_GetError(face.metrics_doc) != HPDF_OK)
                face.metrics_font = nullptr;
        }
        faces_.push_back(std::move(face));
        return static_cast<int>(faces_.size()) - 1;
    }

    std::mutex mutex_;
    bool initialized_ = false;
    bool config_ready_ = false;
    std::deque<Face> faces_;
    std::vector<Slot> slots_;
    std::map<std::string, int> slot_of_font_;
    static constexpr int UNSET = -2;
    int sans_face_[2] = {UNSET, UNSET}; // regular, bold
    std::unordered_map<uint64_t, int> chosen_;
};

// How one character is drawn in place of a base-14 font.
struct Glyph {
    int face = -1;        // -1: the base-14 font itself
    char byte = 0;        // the WinAnsi byte when face is -1
    double units = 0;     // advance width in 1/1000 em
    bool missing = false; // no font has it: drawn as '?'
};

Glyph glyph_for(const char* font, const WidthTable& table, char32_t cp) {
    const char byte = win_ansi_byte(cp);
    if (byte != REPLACEMENT || cp == U'?')
        return {-1, byte, table[static_cast<unsigned char>(byte)], false};
    // libharu's UTF-8 path has 16-bit code points only; control characters have no glyph.
    if (cp >= 0x20 && cp != 0x7F && cp <= 0xFFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        FaceRegistry& registry = FaceRegistry::instance();
        const int face = registry.face_for(font, cp);
        if (face >= 0)
            return {face, 0, static_cast<double>(registry.width(face, cp)), false};
    }
    return {-1, REPLACEMENT, table[static_cast<unsigned char>(REPLACEMENT)], true};
}

char32_t code_point_at(QStringView text, qsizetype& i) {
    char32_t cp = text[i].unicode();
    if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
        ++i;
    }
    return cp;
}

void append_utf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out.append(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.append(static_cast<char>(0xC0 | (cp >> 6)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.append(static_cast<char>(0xE0 | (cp >> 12)));
        out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// A stretch of text drawn in one font, starting at x.
struct Run {
    int face = -1;
    double x = 0;
    QByteArray bytes; // WinAnsi for the base font, UTF-8 for a TrueType face
};

// The runs of `text` from x on, leaving out the characters that would begin right of
// the page's edge: a single word can be far wider than the page, and libharu refuses
// strings beyond 65535 bytes. Text that WinAnsi covers gives one run of the base font.
std::vector<Run> split_runs(const char* font, double size, double x, const QString& text,
                            std::vector<char32_t>& missing) {
    const WidthTable& table = width_table(font);
    std::vector<Run> runs(1);
    runs[0].x = x;
    runs[0].bytes.reserve(text.size());
    double position = x;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (position >= PAGE_WIDTH)
            break;
        const char32_t cp = code_point_at(text, i);
        const Glyph glyph = glyph_for(font, table, cp);
        if (glyph.missing)
            missing.push_back(cp);
        if (glyph.face != runs.back().face) {
            if (runs.back().bytes.isEmpty()) {
                runs.back().face = glyph.face;
                runs.back().x = position;
            } else {
                runs.push_back({glyph.face, position, {}});
            }
        }
        if (glyph.face < 0)
            runs.back().bytes.append(glyph.byte);
        else
            append_utf8(runs.back().bytes, cp);
        position += glyph.units * size / 1000.0;
    }
    return runs;
}

// A number as libharu writes it (HPDF_FToA), the last one kept: lines repeat their
// size and left edge, and the formatting is the costly part.
struct FormattedNumber {
    HPDF_REAL value = 0;
    char text[32] = {};
    size_t length = 0;

    void append_to(std::string& out, HPDF_REAL v) {
        if (length == 0 || std::memcmp(&v, &value, sizeof v) != 0) {
            length = static_cast<size_t>(HPDF_FToA(text, v, text + sizeof text - 1) - text);
            value = v;
        }
        out.append(text, length);
    }
};

struct FormattedNumbers {
    FormattedNumber size, x, y;
};

// The WinAnsi bytes of `text` when every character is printable ASCII (most lines),
// left out from the first that would begin right of the page's edge, as split_runs
// leaves them out. False for any other text.
bool printable_ascii_run(const WidthTable& table, double size, double x, QStringView text,
                         std::string& bytes) {
    bytes.clear();
    double position = x;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x7F)
            return false;
        if (position < PAGE_WIDTH) {
            bytes += static_cast<char>(u);
            position += table[u] * size / 1000.0;
        }
    }
    return true;
}

// One run of a base-14 font drawn as libharu's operator calls would draw it,
// "BT\n/F1 12 Tf\n72 680 Td\n(text) Tj\nET\n", appended to `out`, the page's
// operators not yet in its libharu stream: each of those calls clears a 512-byte
// buffer a byte at a time, and libharu's stream copies byte by byte, which made them
// the largest cost of drawing. Numbers go through libharu's HPDF_FToA and the string
// is escaped by its HPDF_NEEDS_ESCAPE, so the bytes are the same. False, with nothing
// written, where libharu's own calls are needed.
bool write_base_run(HPDF_Page page, HPDF_Font font, HPDF_REAL size, HPDF_REAL x, HPDF_REAL y,
                    std::string_view bytes, FormattedNumbers& numbers, std::string& out) {
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    if (bytes.empty() || bytes.size() > HPDF_LIMIT_MAX_STRING_LEN || !(size > 0) ||
        size > HPDF_MAX_FONTSIZE || attr->gmode != HPDF_GMODE_PAGE_DESCRIPTION)
        return false;
    const char* local = HPDF_Page_GetLocalFontName(page, font);
    if (!local)
        return false;
    for (const char* c = local; *c; ++c)
        if (HPDF_NEEDS_ESCAPE(static_cast<HPDF_BYTE>(*c)))
            return false;
    out += "BT\012/";
    out += local;
    out += ' ';
    numbers.size.append_to(out, size);
    out += " Tf\012";
    numbers.x.append_to(out, x);
    out += ' ';
    numbers.y.append_to(out, y);
    out += " Td\012(";
    // Stretches that need no escape are copied whole.
    size_t plain = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<HPDF_BYTE>(bytes[i]);
        if (!HPDF_NEEDS_ESCAPE(b))
            continue;
        out.append(bytes.data() + plain, i - plain);
        const char octal[4] = {'\\', static_cast<char>('0' + (b >> 6)),
                               static_cast<char>('0' + ((b >> 3) & 7)),
                               static_cast<char>('0' + (b & 7))};
        out.append(octal, 4);
        plain = i + 1;
    }
    out.append(bytes.data() + plain, bytes.size() - plain);
    out += ") Tj\012ET\012";
    attr->gstate->font = font;
    attr->gstate->font_size = size;
    return true;
}

// libharu's ToUnicode map for its Identity-H TrueType fonts is a "cidrange", which
// readers reject; its CIDs are the UTF-16 code units themselves, so the identity
// written as bfranges lets text be extracted again.
void replace_to_unicode(HPDF_Doc doc, HPDF_Font font) {
    HPDF_Dict cmap = HPDF_DictStream_New(doc->mmgr, doc->xref);
    if (!cmap)
        return;
    cmap->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    std::string text = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                       "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<int> highs;
    for (int high = 0; high < 256; ++high)
        if (high < 0xD8 || high > 0xDF) // no surrogates
            highs.push_back(high);
    char line[40];
    for (size_t start = 0; start < highs.size(); start += 100) {
        const size_t end = std::min(highs.size(), start + 100);
        std::snprintf(line, sizeof line, "%zu beginbfrange\n", end - start);
        text += line;
        for (size_t k = start; k < end; ++k) {
            std::snprintf(line, sizeof line, "<%02X00> <%02XFF> <%02X00>\n", highs[k], highs[k],
                          highs[k]);
            text += line;
        }
        text += "endbfrange\n";
    }
    text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    HPDF_Stream_Write(cmap->stream, reinterpret_cast<const HPDF_BYTE*>(text.data()),
                      static_cast<HPDF_UINT>(text.size()));
    HPDF_Dict_Add(font, "ToUnicode", cmap);
}

struct PendingLink {
    int from_page;
    Rect rect;
    int to_page;
};

QString system_error(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes all of `data`, going on after a short write; false with errno set when the
// system refuses the rest.
bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Buffers what libharu writes (a few bytes at a time) and writes it in large blocks,
// each write checked; the first failure stops the save.
struct FileSink {
    int fd;
    std::vector<char> buffer = std::vector<char>();
    int error = 0;

    bool flush() {
        if (!buffer.empty() && !write_all(fd, buffer.data(), buffer.size())) {
            error = errno;
            return false;
        }
        buffer.clear();
        return true;
    }
};

constexpr size_t SINK_BLOCK = 1 << 16;

HPDF_STATUS write_to_sink(HPDF_Stream stream, const HPDF_BYTE* data, HPDF_UINT size) {
    auto* sink = static_cast<FileSink*>(stream->attr);
    if (sink->error != 0)
        return HPDF_FILE_IO_ERROR;
    sink->buffer.insert(sink->buffer.end(), data, data + size);
    if (sink->buffer.size() >= SINK_BLOCK && !sink->flush())
        return HPDF_FILE_IO_ERROR;
    return HPDF_OK;
}

constexpr size_t MAX_NAMED_MISSING = 100;

// ---- Link annotations written without libharu's objects ----

// libharu builds every entry of a link as its own objects (about 2 KB a link, most
// of it fixed 128-byte name buffers), all held until the save. A contents entry per
// heading makes that most of the memory, so a link is held as an empty dictionary
// with its rectangle, target and page, and its entries are written as text when the
// dictionary is: in the order, spacing and number format of libharu's own writer
// (HPDF_FToA for reals, "id gen R" for references), so the bytes stay the same.
struct LinkEntries {
    HPDF_Rect rect;
    HPDF_Destination dest;
    HPDF_Page page;
};

void append_real(std::string& out, HPDF_REAL value) {
    char text[32];
    out.append(text, static_cast<size_t>(HPDF_FToA(text, value, text + sizeof text - 1) - text));
}

void append_reference(std::string& out, const void* object) {
    const auto* header = static_cast<const HPDF_Obj_Header*>(object);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%u %u R",
                                static_cast<unsigned>(header->obj_id & 0x00FFFFFF),
                                static_cast<unsigned>(header->gen_no));
    out.append(text, static_cast<size_t>(n));
}

// Called by libharu between the dictionary's "<<" and ">>".
HPDF_STATUS write_link(HPDF_Dict annot, HPDF_Stream stream) {
    const auto* link = static_cast<const LinkEntries*>(annot->attr);
    const bool upside_down = link->rect.top < link->rect.bottom;
    std::string text = "/Rect [ ";
    append_real(text, link->rect.left);
    text += ' ';
    append_real(text, upside_down ? link->rect.top : link->rect.bottom);
    text += ' ';
    append_real(text, link->rect.right);
    text += ' ';
    append_real(text, upside_down ? link->rect.bottom : link->rect.top);
    text += " ]\012/Type /Annot\012/Subtype /Link\012/Dest ";
    append_reference(text, link->dest);
    text += "\012/P ";
    append_reference(text, link->page);
    text += "\012/Border [ 0 0 0 ]\012";
    return HPDF_Stream_Write(stream, reinterpret_cast<const HPDF_BYTE*>(text.data()),
                             static_cast<HPDF_UINT>(text.size()));
}

void free_link(HPDF_Dict annot) {
    HPDF_FreeMem(annot->mmgr, annot->attr);
    annot->attr = nullptr;
}

// What HPDF_Page_CreateLinkAnnot and HPDF_LinkAnnot_SetBorderStyle(0, 0, 0) make,
// with the same object numbers. False when libharu failed (its error is set).
bool add_link_annotation(HPDF_Doc doc, HPDF_Page page, const HPDF_Rect& rect,
                         HPDF_Destination dest) {
    // The coordinates are checked now, as libharu checks them when it makes the rectangle.
    for (const HPDF_REAL v : {rect.left, rect.bottom, rect.right, rect.top})
        if (!(v >= HPDF_LIMIT_MIN_REAL && v <= HPDF_LIMIT_MAX_REAL)) {
            HPDF_SetError(&doc->error, HPDF_REAL_OUT_OF_RANGE, 0);
            return false;
        }
    HPDF_Dict annot = HPDF_Dict_New(doc->mmgr);
    if (!annot || HPDF_Xref_Add(doc->xref, annot) != HPDF_OK)
        return false;
    annot->header.obj_class |= HPDF_OSUBCLASS_ANNOTATION;
    auto* link = static_cast<LinkEntries*>(HPDF_GetMem(doc->mmgr, sizeof(LinkEntries)));
    if (!link)
        return false;
    *link = {rect, dest, page};
    annot->attr = link;
    annot->free_fn = free_link;
    annot->write_fn = write_link;
    auto annots = static_cast<HPDF_Array>(HPDF_Dict_GetItem(page, "Annots", HPDF_OCLASS_ARRAY));
    if (!annots) {
        annots = HPDF_Array_New(doc->mmgr);
        if (!annots || HPDF_Dict_Add(page, "Annots", annots) != HPDF_OK)
            return false;
    }
    return HPDF_Array_Add(annots, annot) == HPDF_OK;
}

// ---- Finished pages are compressed on a second thread ----

// A page's content stream is held uncompressed in 4 KB blocks until the save, several
// times the size of its compressed form; so each page is compressed as soon as the
// next one opens, on a second thread while later pages are drawn. The deflate calls
// are the ones libharu makes at the save (default level, 4 KB input blocks, no
// flush), so the bytes are the same.
constexpr size_t DEFLATE_INPUT_BLOCK = HPDF_STREAM_BUF_SIZ;

// False when zlib fails (out of memory).
bool deflate_like_libharu(const std::string& raw, std::string& packed) {
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    std::array<Bytef, DEFLATE_INPUT_BLOCK * 11 / 10 + 13> out;
    const auto drain = [&] {
        packed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
    };
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    bool ok = true;
    for (size_t at = 0; ok && at < raw.size(); at += DEFLATE_INPUT_BLOCK) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data() + at));
        z.avail_in = static_cast<uInt>(std::min(DEFLATE_INPUT_BLOCK, raw.size() - at));
        while (ok && z.avail_in > 0) {
            const int status = deflate(&z, Z_NO_FLUSH);
            ok = status == Z_OK || status == Z_STREAM_END;
            if (z.avail_out == 0)
                drain();
        }
    }
    for (int status = Z_OK; ok && status != Z_STREAM_END;) {
        status = deflate(&z, Z_FINISH);
        ok = status == Z_OK || status == Z_STREAM_END;
        drain();
    }
    deflateEnd(&z);
    return ok;
}

// The dictionary still says /FlateDecode (the filter is written before the stream);
// the stream itself goes out as it is.
HPDF_STATUS write_packed_as_is(HPDF_Dict dict, HPDF_Stream) {
    dict->filter = HPDF_STREAM_FILTER_NONE;
    return HPDF_OK;
}

HPDF_STATUS restore_packed_filter(HPDF_Dict dict) {
    dict->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    return HPDF_OK;
}

// Moves operators held outside the page's libharu stream into it. False when
// libharu failed (its error is set).
bool flush_operators(HPDF_Page page, std::string& held) {
    if (held.empty())
        return true;
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    const bool ok = HPDF_Stream_Write(attr->stream, reinterpret_cast<const HPDF_BYTE*>(held.data()),
                                      static_cast<HPDF_UINT>(held.size())) == HPDF_OK;
    held.clear();
    return ok;
}

// The uncompressed content of a finished page: its libharu stream, then the
// operators held outside it (taken). Nothing for a page libharu does not compress
// (the held operators go into its stream) or that has no content.
std::optional<std::string> take_raw_contents(HPDF_Page page, std::string& held) {
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    HPDF_Dict contents = attr->contents;
    if (!(contents->filter & HPDF_STREAM_FILTER_FLATE_DECODE) || contents->write_fn ||
        contents->after_write_fn) {
        flush_operators(page, held);
        return std::nullopt;
    }
    const HPDF_UINT32 size = HPDF_Stream_Size(contents->stream);
    if (size == 0) {
        if (held.empty())
            return std::nullopt;
        std::string raw;
        raw.swap(held);
        return raw;
    }
    std::string raw(size, '\0');
    HPDF_UINT got = 0;
    if (HPDF_Stream_Seek(contents->stream, 0, HPDF_SEEK_SET) == HPDF_OK) {
        got = size;
        const HPDF_STATUS status =
            HPDF_Stream_Read(contents->stream, reinterpret_cast<HPDF_BYTE*>(raw.data()), &got);
        if (status != HPDF_OK && status != HPDF_STREAM_EOF)
            got = 0;
    }
    if (got != size) {
        flush_operators(page, held);
        return std::nullopt;
    }
    raw += held;
    held.clear();
    return raw;
}

// Puts the compressed content in place of the page's stream. False when libharu
// failed (its error is set).
bool install_packed(HPDF_Page page, const std::string& packed) {
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    HPDF_Dict contents = attr->contents;
    // One block of exactly the packed size.
    HPDF_Stream stream = HPDF_MemStream_New(page->mmgr, static_cast<HPDF_UINT>(packed.size()));
    if (!stream || HPDF_Stream_Write(stream, reinterpret_cast<const HPDF_BYTE*>(packed.data()),
                                     static_cast<HPDF_UINT>(packed.size())) != HPDF_OK) {
        if (stream)
            HPDF_Stream_Free(stream);
        return false;
    }
    HPDF_Stream_Free(contents->stream);
    contents->stream = stream;
    attr->stream = stream;
    contents->write_fn = write_packed_as_is;
    contents->after_write_fn = restore_packed_filter;
    return true;
}

// Compresses page contents on its own thread (started with the first page); only
// zlib runs there, every libharu object stays with the caller's thread.
class PagePacker {
public:
    struct Done {
        size_t page;
        std::string packed;
        bool ok;
    };

    PagePacker() = default;
    PagePacker(const PagePacker&) = delete;
    PagePacker& operator=(const PagePacker&) = delete;

    ~PagePacker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_worker_.notify_all();
        if (worker_.joinable())
            worker_.join();
    }

    void submit(size_t page, std::string raw) {
        std::unique_lock lock(mutex_);
        // A bounded backlog: the raw pages waiting are memory too.
        wake_caller_.wait(lock, [&] { return todo_.size() < MAX_WAITING; });
        todo_.push_back({page, std::move(raw), true});
        ++pending_;
        // Woken for a batch of pages, not for each one.
        if (todo_.size() < BATCH || !ensure_worker())
            return;
        lock.unlock();
        wake_worker_.notify_one();
    }

    // The pages compressed so far; with `all`, waits for every page submitted.
    std::vector<Done> take(bool all) {
        std::unique_lock lock(mutex_);
        if (all && pending_ > 0 && ensure_worker()) {
            wake_worker_.notify_one();
            wake_caller_.wait(lock, [&] { return pending_ == 0; });
        }
        std::vector<Done> done;
        done.swap(done_);
        return done;
    }

private:
    static constexpr size_t BATCH = 8;
    static constexpr size_t MAX_WAITING = 64;

    static void compress(Done& job) {
        std::string packed;
        job.ok = deflate_like_libharu(job.packed, packed);
        job.packed = std::move(packed);
    }

    // Starts the worker if it is not running. Where no thread can be made, the pages
    // waiting are compressed here instead, and false is returned. The lock is held.
    bool ensure_worker() {
        if (worker_.joinable())
            return true;
        try {
            worker_ = std::thread([this] { run(); });
            return true;
        } catch (const std::system_error&) {
            for (; !todo_.empty(); todo_.pop_front(), --pending_) {
                compress(todo_.front());
                done_.push_back(std::move(todo_.front()));
            }
            return false;
        }
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_worker_.wait(lock, [&] { return stop_ || !todo_.empty(); });
            while (!stop_ && !todo_.empty()) {
                Done job = std::move(todo_.front());
                todo_.pop_front();
                lock.unlock();
                compress(job);
                lock.lock();
                done_.push_back(std::move(job));
                --pending_;
                wake_caller_.notify_all(); // a caller may wait for room or for the end
            }
            if (stop_)
                return;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_worker_;
    std::condition_variable wake_caller_;
    std::deque<Done> todo_; // `packed` holds the raw content until compressed
    std::vector<Done> done_;
    size_t pending_ = 0;
    bool stop_ = false;
    std::thread worker_;
};

} // namespace

SaveError::SaveError(int code, const QString& message)
    : PdfError(message.toStdString()), code_(code) {}

QByteArray to_win_ansi(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        out.append(win_ansi_byte(code_point_at(text, i)));
    return out;
}

double text_units(const char* font, QStringView text) {
    const WidthTable& table = width_table(font);
    double units = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Printable ASCII, most text, is its own WinAnsi byte.
        if (const char16_t u = text[i].unicode(); u >= 0x20 && u < 0x7F) {
            units += table[u];
            continue;
        }
        units += glyph_for(font, table, code_point_at(text, i)).units;
    }
    return units;
}

double text_width(const char* font, double size, const QString& text) {
    return text_units(font, text) * size / 1000.0;
}

QString describe(const MissingCharacters& missing) {
    QStringList names;
    for (const char32_t cp : missing.code_points) {
        if (names.size() == static_cast<qsizetype>(MAX_NAMED_MISSING)) {
            names << QStringLiteral("and %1 more")
                         .arg(missing.code_points.size() - MAX_NAMED_MISSING);
            break;
        }
        QString name = QStringLiteral("U+%1").arg(QString::number(static_cast<uint>(cp), 16)
                                                      .toUpper()
                                                      .rightJustified(4, QLatin1Char('0')));
        const QChar::Category category = QChar::category(cp);
        if (QChar::isPrint(cp) && category != QChar::Separator_Space)
            name += QStringLiteral(" (%1)").arg(QString::fromUcs4(&cp, 1));
        names << name;
    }
    const QString what = missing.count == 1 ? QStringLiteral("1 character had")
                                            : QStringLiteral("%1 characters (%2 distinct) had")
                                                  .arg(missing.count)
                                                  .arg(missing.code_points.size());
    return QStringLiteral("%1 no font and %2 drawn as \"?\": %3")
        .arg(what, missing.count == 1 ? QStringLiteral("was") : QStringLiteral("were"),
             names.join(QLatin1String(", ")));
}

struct Document::Impl {
    HPDF_Doc doc = nullptr;
    std::vector<HPDF_Page> pages;
    size_t packed_pages = 0; // pages before this one are finished
    PagePacker packer;
    std::map<std::string, HPDF_Font> fonts;
    const char* last_font_name = nullptr;
    HPDF_Font last_font = nullptr;
    std::map<int, HPDF_Font> faces; // TrueType faces by registry index, loaded on first use
    bool utf_encodings = false;
    std::vector<PendingLink> links;
    MissingCharacters missing;
    std::unordered_set<char32_t> missing_seen;
    std::vector<char32_t> missing_now;
    std::string ascii; // kept for its capacity
    // Operators of the newest page drawn without libharu's calls, not yet in its stream.
    std::string operators;
    FormattedNumbers numbers;

    void check(const char* what) {
        if (HPDF_GetError(doc) != HPDF_OK)
            throw PdfError(error_text(doc, what).toStdString());
    }

    HPDF_Page page(int index) const {
        if (index < 0 || index >= static_cast<int>(pages.size()))
            throw PdfError(QStringLiteral("No page %1 in the document").arg(index).toStdString());
        return pages[static_cast<size_t>(index)];
    }

    HPDF_Font font(const char* name) {
        // Callers pass the same few name literals: the last one is kept.
        if (name == last_font_name)
            return last_font;
        auto found = fonts.find(name);
        if (found != fonts.end()) {
            last_font_name = name;
            last_font = found->second;
            return last_font;
        }
        if (!is_base14(name))
            throw PdfError(
                QStringLiteral("Unknown font: %1").arg(QLatin1String(name)).toStdString());
        HPDF_Font f = HPDF_GetFont(doc, name, encoding_for(name));
        check("Loading a font");
        fonts.emplace(name, f);
        return f;
    }

    HPDF_Font face(int index) {
        auto found = faces.find(index);
        if (found != faces.end())
            return found->second;
        const FaceFile file = FaceRegistry::instance().file(index);
        if (!utf_encodings) {
            HPDF_UseUTFEncodings(doc);
            check("Loading the UTF-8 encoding");
            utf_encodings = true;
        }
        HPDF_Font f = load_face(doc, file);
        check(QStringLiteral("Loading the font %1")
                  .arg(QString::fromStdString(file.path))
                  .toUtf8()
                  .constData());
        replace_to_unicode(doc, f);
        check("Loading a font");
        faces.emplace(index, f);
        return f;
    }

    // Hands every page before `end` to the packer, and puts the compressed pages it
    // has finished in place (with `all`, waits for every one).
    void pack_pages_before(size_t end, bool all) {
        for (; packed_pages < end; ++packed_pages) {
            // Held operators belong to the newest page, the one finished last.
            std::string none;
            std::string& held = packed_pages + 1 == pages.size() ? operators : none;
            if (std::optional<std::string> raw = take_raw_contents(pages[packed_pages], held))
                packer.submit(packed_pages, std::move(*raw));
        }
        check("Compressing a page");
        for (const PagePacker::Done& done : packer.take(all)) {
            if (!done.ok)
                throw PdfError("Compressing a page failed (out of memory)");
            if (!install_packed(pages[done.page], done.packed))
                check("Compressing a page");
        }
    }

    void note_missing() {
        for (const char32_t cp : missing_now) {
            ++missing.count;
            if (missing_seen.insert(cp).second)
                missing.code_points.push_back(cp);
        }
        missing_now.clear();
    }
};

// A page array holds at most 32,767 entries, so libharu must nest the page tree for
// more pages. HPDF_SetPagesConfiguration can only be called before the first page
// and then nests every document; making the same switch late keeps the flat page
// list, and so the bytes, of every document below FLAT_PAGES pages. Past it, pages go
// into nested nodes of PAGES_PER_NODE each.
constexpr size_t FLAT_PAGES = 32000;
constexpr HPDF_UINT PAGES_PER_NODE = 8192;

Document::Document() : impl_(std::make_unique<Impl>()) {
    impl_->doc = HPDF_New(nullptr, nullptr);
    if (!impl_->doc)
        throw PdfError("Cannot create a PDF document (out of memory)");
    HPDF_SetCompressionMode(impl_->doc, HPDF_COMP_ALL);
    HPDF_SetInfoAttr(impl_->doc, HPDF_INFO_CREATOR, "Vantrel File Manager");
    impl_->check("Creating the document");
}

Document::~Document() {
    if (impl_ && impl_->doc)
        HPDF_Free(impl_->doc);
}

int Document::add_page() {
    if (impl_->pages.size() == FLAT_PAGES) {
        impl_->doc->page_per_pages = PAGES_PER_NODE;
        impl_->doc->cur_page_num = PAGES_PER_NODE; // the next page opens a new node
    }
    impl_->pack_pages_before(impl_->pages.size(), false);
    HPDF_Page page = HPDF_AddPage(impl_->doc);
    if (page)
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
    impl_->check("Adding a page");
    impl_->pages.push_back(page);
    return static_cast<int>(impl_->pages.size()) - 1;
}

int Document::page_count() const {
    return static_cast<int>(impl_->pages.size());
}

void Document::draw_text(int page, const char* font, double size, double x, double y,
                         const QString& text) {
    HPDF_Page p = impl_->page(page);
    if (static_cast<size_t>(page) < impl_->packed_pages)
        throw PdfError(QStringLiteral("Page %1 is finished: text goes to the newest page")
                           .arg(page)
                           .toStdString());
    HPDF_Font base = impl_->font(font);
    const auto hsize = static_cast<HPDF_REAL>(size);
    const auto hy = static_cast<HPDF_REAL>(y);
    if (printable_ascii_run(width_table(font), size, x, text, impl_->ascii) &&
        write_base_run(p, base, hsize, static_cast<HPDF_REAL>(x), hy, impl_->ascii, impl_->numbers,
                       impl_->operators)) {
        impl_->check("Drawing text");
        return;
    }
    const std::vector<Run> runs = split_runs(font, size, x, text, impl_->missing_now);
    impl_->note_missing();
    if (runs.size() == 1 && runs[0].face < 0 &&
        write_base_run(
            p, base, hsize, static_cast<HPDF_REAL>(runs[0].x), hy,
            std::string_view(runs[0].bytes.constData(), static_cast<size_t>(runs[0].bytes.size())),
            impl_->numbers, impl_->operators)) {
        impl_->check("Drawing text");
        return;
    }
    // libharu draws the rest; what was held goes before it.
    if (!flush_operators(p, impl_->operators))
        impl_->check("Drawing text");
    std::vector<HPDF_Font> run_fonts;
    run_fonts.reserve(runs.size());
    for (const Run& run : runs)
        run_fonts.push_back(run.face < 0 ? base : impl_->face(run.face));
    HPDF_Page_BeginText(p);
    for (size_t i = 0; i < runs.size(); ++i) {
        HPDF_Page_SetFontAndSize(p, run_fonts[i], static_cast<HPDF_REAL>(size));
        HPDF_Page_TextOut(p, static_cast<HPDF_REAL>(runs[i].x), static_cast<HPDF_REAL>(y),
                          runs[i].bytes.constData());
    }
    HPDF_Page_EndText(p);
    impl_->check("Drawing text");
}

void Document::draw_centered_text(int page, const char* font, double size, double center_x,
                                  double y, const QString& text) {
    draw_text(page, font, size, center_x - text_width(font, size, text) / 2, y, text);
}

double Document::text_width(const char* font, double size, const QString& text) const {
    return pdf::text_width(font, size, text);
}

void Document::add_link(int from_page, const Rect& rect, int to_page) {
    impl_->page(from_page);
    if (to_page < 0)
        throw PdfError(QStringLiteral("No page %1 in the document").arg(to_page).toStdString());
    impl_->links.push_back({from_page, rect, to_page});
}

const MissingCharacters& Document::missing_characters() const {
    return impl_->missing;
}

void Document::save(const QString& path) {
    Impl& d = *impl_;
    d.pack_pages_before(d.pages.size(), true);
    // One destination per target page, shared by every link to it.
    std::map<int, HPDF_Destination> destinations;
    for (const PendingLink& link : d.links) {
        HPDF_Destination& dest = destinations[link.to_page];
        if (!dest) {
            dest = HPDF_Page_CreateDestination(d.page(link.to_page));
            if (dest)
                HPDF_Destination_SetFit(dest);
        }
        const HPDF_Rect rect = {
            static_cast<HPDF_REAL>(link.rect.left), static_cast<HPDF_REAL>(link.rect.bottom),
            static_cast<HPDF_REAL>(link.rect.right), static_cast<HPDF_REAL>(link.rect.top)};
        if (dest)
            add_link_annotation(d.doc, d.page(link.from_page), rect, dest);
        d.check("Adding a link");
    }
    d.links.clear();

    // A temporary file beside the target, renamed over it only when every byte is on
    // disk: a full disk or a file-size limit leaves an existing file as it was.
    std::optional<ReplacingFile> file;
    try {
        file.emplace(path, OutputKind::named);
    } catch (const FileError& e) {
        throw SaveError(e.code(), QString::fromUtf8(e.what()));
    }
    const int fd = file->fd();

    // libharu writes the document through the stream it keeps for saving; a callback
    // stream there sends it straight to the file instead of building it in memory.
    FileSink sink{fd};
    if (d.doc->stream)
        HPDF_Stream_Free(d.doc->stream);
    d.doc->stream = HPDF_CallbackWriter_New(d.doc->mmgr, write_to_sink, &sink);
    const bool have_stream = d.doc->stream != nullptr;
    if (have_stream)
        HPDF_SaveToStream(d.doc);
    const bool saved = have_stream && HPDF_GetError(d.doc) == HPDF_OK;
    if (have_stream) {
        HPDF_Stream_Free(d.doc->stream);
        d.doc->stream = nullptr;
    }
    if (sink.error == 0)
        sink.flush();
    int code = sink.error;
    if (code == 0 && saved) {
        try {
            file->commit();
            return;
        } catch (const FileError& e) {
            code = e.code();
        }
    }
    file.reset();
    if (code == 0) // libharu itself failed
        throw PdfError(error_text(d.doc, "Writing the document").toStdString());
    HPDF_ResetError(d.doc);
    throw SaveError(code, QStringLiteral("Cannot write %1: %2").arg(path, system_error(code)));
}

} // namespace vantrel::pdf
