// Typing into a wrapped text edit of 2,000 characters: one key event (a
// typed character, then a Backspace, in turn, so the length stays) with the
// whole relayout it causes, beside the floor of appending the character to a
// plain string and measuring that string with the same font once.

#include <benchmark/benchmark.h>

#include <string>

#include "graphics/BitmapFont.h"
#include "graphics/FontManager.h"
#include "support/GraphicsFixtures.h"
#include "support/MountedDir.h"
#include "ui/UITextEdit.h"

namespace {

constexpr size_t TextLength = 2000;

// Words of 2 to 9 letters between single blanks.
std::string sampleText()
{
    std::string text;
    unsigned seed = 12345;
    while (text.size() < TextLength) {
        seed = seed * 1103515245u + 12345u;
        const size_t word = 2 + (seed >> 16) % 8;
        for (size_t i = 0; i < word && text.size() < TextLength; ++i)
            text += char('a' + (seed >> (i + 8)) % 26);
        if (text.size() < TextLength)
            text += ' ';
    }
    text.back() = 'z';
    return text;
}

struct Fixture
{
    testsupport::MountedDir dir;
    BitmapFontPtr font;

    Fixture()
    {
        dir.write("fonts/bench.png", testsupport::testFontPng());
        dir.write("fonts/bench.zafont", testsupport::zafontText("bench", "bench"));
        g_fonts.importFont("/fonts/bench");
        font = g_fonts.getFont("bench");
        g_fonts.setDefaultWidgetFont(font);
    }
    ~Fixture()
    {
        g_fonts.setDefaultWidgetFont(nullptr);
        g_fonts.clearFonts();
    }
};

void BM_TextEditKeyEventWrapped2000(benchmark::State& state)
{
    Fixture fixture;
    const auto edit = std::make_shared<UITextEdit>();
    edit->setRect(Rect(0, 0, 320, 2000));
    edit->setProp(UIWidget::PropTextWrap, true);
    edit->setMultiline(true);
    edit->setText(sampleText());
    edit->setCursorPos(-1);
    bool typed = false;
    for (auto _ : state) {
        if (!typed)
            edit->onKeyText("k");
        else
            edit->onKeyPress(Fw::KeyBackspace, Fw::KeyboardNoModifier, 0);
        typed = !typed;
        benchmark::DoNotOptimize(edit->getGlyphsCoords().data());
    }
    if (edit->getText().size() < TextLength || edit->getDisplayedText().find('\n') == std::string::npos)
        state.SkipWithError("the field lost its text or did not wrap");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TextEditKeyEventWrapped2000);

void BM_TextEditKeyEventFloorAppendAndMeasure(benchmark::State& state)
{
    Fixture fixture;
    std::string text = sampleText();
    bool typed = false;
    for (auto _ : state) {
        if (!typed)
            text += 'k';
        else
            text.pop_back();
        typed = !typed;
        benchmark::DoNotOptimize(fixture.font->calculateTextRectSize(text));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TextEditKeyEventFloorAppendAndMeasure);

} // namespace

BENCHMARK_MAIN();
