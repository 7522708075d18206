// Writes a document as a WordprocessingML (.docx) package into memory: one column of paragraphs in the styles Title,
// Heading 1, Heading 2, Normal and List Bullet, with the theme's fonts, heading colours and rules on a white page,
// real hyperlinks and the metadata. No tables or text boxes are used for layout, so the file opens as a normal,
// editable document.
#pragma once

#include <string>

#include "export/document.hpp"
#include "export/render_failure.hpp"

namespace tully::exporter {

// Throws RenderFailure when libxml2 or minizip fails.
std::string render_docx(const Document& document);

}  // namespace tully::exporter
