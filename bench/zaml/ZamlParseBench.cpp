// Parse throughput of a generated 1 MiB markup document (deep nesting, long
// literal blocks, inline lists, many siblings) beside the floor of reading the
// same bytes line by line with std::getline.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "zaml/ZAMLDocument.h"

namespace {

// Each section is a top-level node whose number is worked into its values, so no two sections are
// the same text. Indentation carries the structure: fields sit at two spaces, the literal block's
// lines at four.
void appendSection(std::string& out, int section)
{
    const std::string s = std::to_string(section);
    out += "Section" + s + "\n";
    out += "  id: section-" + s + "\n";
    out += "  size: 200 " + s + "\n";
    out += "  tags: [alpha, beta, gamma, " + s + "]\n";
    out += "  // a comment line that the parser skips\n";
    out += "  description: |\n";
    for (int line = 0; line < 12; ++line)
        out += "    Line " + std::to_string(line) + " of a long literal block that keeps its text as written, " + s + "\n";
    out += "\n";
    // A chain of nested nodes, each with a few values, then back to the top.
    std::string indent = "  ";
    // The indent grows between a node's name and its values, which is what nests the chain: Level0
    // stands at two spaces, its values at four, and Level1 also at four, as a child of Level0.
    for (int depth = 0; depth < 10; ++depth) {
        out += indent + "Level" + std::to_string(depth) + "\n";
        indent += "  ";
        out += indent + "anchors.left: parent.left\n";
        out += indent + "margin: " + std::to_string(depth) + "\n";
        out += indent + "text: \"quoted \\t value " + s + "\"\n";
        out += indent + "- item " + std::to_string(depth) + "\n";
    }
    // The loop leaves the indent at 22 spaces, so the script belongs to Level9, beside its other
    // values.
    out += indent + "script: |-\n";
    for (int line = 0; line < 6; ++line)
        out += indent + "  if value > " + std::to_string(line) + " then call(" + s + ") end\n";
}

const std::string& document()
{
    static const std::string text = [] {
        std::string out;
        // Size is tested before a section is added, so the text ends on a whole section, at or
        // just past 1048576 bytes.
        for (int section = 0; out.size() < (1u << 20); ++section)
            appendSection(out, section);
        return out;
    }();
    return text;
}

void BM_ZamlParse(benchmark::State& state)
{
    const std::string& text = document();
    for (auto _ : state) {
        // Reading uses up the stream, so each pass needs a new one; the floor pays for the same
        // copy.
        std::istringstream in(text);
        ZAMLDocumentPtr doc = ZAMLDocument::parse(in, "/bench.zaml");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ZamlParse)->Unit(benchmark::kMillisecond);

void BM_GetlineFloor(benchmark::State& state)
{
    const std::string& text = document();
    for (auto _ : state) {
        std::istringstream in(text);
        std::string line;
        size_t total = 0;
        while (std::getline(in, line))
            total += line.size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_GetlineFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
