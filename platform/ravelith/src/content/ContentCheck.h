#pragma once

#include <string>
#include <vector>

class IPage;

// Checks of the content model from outside the engine (tests, the bench tools). Plain types only.
namespace ravelith::content {

// The page's content streams as the serialiser writes them back with nothing edited, and as
// MuPDF decodes them on their own. False when the page or its model cannot be read.
bool contentStreams(IPage* page, std::vector<std::string>& serialised, std::vector<std::string>& decoded);

// The page's content with every operator written again from its operands, one text per stream.
std::vector<std::string> rewrittenStreams(IPage* page);

// One line per operator of `bytes` ("name|operand|operand..."), operands as their source text.
std::vector<std::string> operatorList(const std::string& bytes);

} // namespace ravelith::content
