// Where the inputs of the differential run come from: seed files kept beside the driver, the fuzz
// corpora, and the way an input is shown when it diverges.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/differential/oracle_process.h"

namespace vantle::differential {

// The inputs of a seed file: one a line, fields separated by tabs, each field written with the
// escapes \\ \t \n \r \xHH and \_ (nothing, so that a line can spell an empty input). Blank lines
// and lines beginning with "#" are skipped. False with the reason when the file cannot be read or
// a line is malformed.
bool ReadSeedFile(const std::string& path, std::vector<Fields>& inputs, std::string& error);

// The contents of every regular file in `directory`, in name order; none when it does not exist.
std::vector<std::string> ReadCorpus(const std::string& directory);

// `bytes` in double quotes, printable ASCII as it is, everything else as \n, \t, \r, \\, \" or
// \xHH: readable whatever the bytes are, and decodable by eye.
std::string Escaped(std::string_view bytes);

}  // namespace vantle::differential
