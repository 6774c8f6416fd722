#pragma once

#include "tavrena/error.h"

namespace tavrena {

// Opening, creating, reading or writing a file: "Cannot open file NAME",
// "Cannot create file NAME", "Stream read error", "Stream write error".
class FileError : public Error {
public:
    using Error::Error;
};

} // namespace tavrena
