// The installation's branch parameters: the k=v&k=v pairs of "branch.txt"
// in the working directory, which tell a server which build line the
// console belongs to (update checks and program upgrades send them).
//
// Any thread; never throws but allocation failures.
#pragma once

#include <map>
#include <string>

namespace KvoTovani {

// Adds the pairs whose keys `query` lacks yet; a missing or unreadable file
// adds nothing and writes a debug line.
void readBranchParams(std::map<std::string, std::string>& query);

}  // namespace KvoTovani
