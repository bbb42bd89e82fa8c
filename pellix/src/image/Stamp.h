#pragma once

#include <string>

namespace pellix::stamp {

// The local CA's seal image for a certificate holder: a red ring with a
// star and the holder's name, as a PNG. Characters the built-in font lacks
// are drawn as boxes; the whole name is also kept as the image's title.
std::string draw(const std::string& holder);

}  // namespace pellix::stamp
