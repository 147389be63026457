/*
 * Builds small zip and Word files for tests out of strings held in memory. The Word builder wraps
 * the given XML in the parts that a document needs and hands them to the zip writer, whose result
 * it returns unchanged.
 */
#pragma once

#include <QFile>
#include <QString>

#include <zip.h>

#include <map>
#include <string>

namespace vantrel::testing {

// Writes a zip archive holding the given members (name -> bytes), deflated.
inline bool write_zip(const QString& path, const std::map<std::string, std::string>& members) {
    // ZIP_TRUNCATE drops the contents of an existing file, so members of an earlier archive at
    // this path do not survive.
    int code = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    for (const auto& [name, bytes] : members) {
        // The last argument 0 leaves the bytes with the caller. libzip reads them only in
        // zip_close, so the map must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
        // The archive owns the source only after a successful add, so on failure it has to be
        // freed here.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    return zip_close(archive) == 0;
}

inline const char* const WORD_NS =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// A minimal Word document whose body is `body_xml`, with optional styles part.
inline bool write_docx(const QString& path, const std::string& body_xml,
                       const std::string& styles_xml = {}) {
    std::map<std::string, std::string> members;
    members["[Content_Types].xml"] =
        "<?xml version=\"1.0\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    members["word/document.xml"] = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
                                   "<w:document " + WORD_NS + "><w:body>" + body_xml +
                                   "</w:body></w:document>";
    // Without styles the part is left out altogether, not written empty.
    if (!styles_xml.empty())
        members["word/styles.xml"] = std::string("<?xml version=\"1.0\"?><w:styles ") + WORD_NS +
                                     ">" + styles_xml + "</w:styles>";
    return write_zip(path, members);
}

} // namespace vantrel::testing
