#pragma once
// The subcommands. Each takes the words after its name, prints its result,
// and throws Refused or UsageError (failure.h) when it stops short.
#include <string>
#include <vector>

namespace qv::cli {

using Words = std::vector<std::string>;

void runInfo(const Words& words);
void runGet(const Words& words);
void runSet(const Words& words);
void runSort(const Words& words);
void runInsertRows(const Words& words);
void runDeleteRows(const Words& words);
void runMerge(const Words& words);
void runConvert(const Words& words);
void runDiff(const Words& words);
void runMerge3(const Words& words);
void runJournal(const Words& words);
void runFind(const Words& words);
void runReplace(const Words& words);
void runStats(const Words& words);
void runDedupe(const Words& words);

}  // namespace qv::cli
