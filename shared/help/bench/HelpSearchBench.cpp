// Typing in the help search: every keystroke builds, parses and flattens all six pages, then
// parses and lays out the results. A one-letter query is the worst case (most lines match).

#include <ov_help/HelpPanel.h>
#include <ov_ui/Palette.h>

#include <benchmark/benchmark.h>

namespace
{
void searchQuery (benchmark::State& state, const char* query)
{
    ov::help::HelpPanel panel;
    panel.product.name = "Orvane EQ";
    panel.product.notices = ov::help::familyNotices();
    panel.pluginDocument = panel.documents.gettingStartedPaid; // stands in for a manual of similar size
    panel.theme = ov::help::HelpTheme::fromPalette (ov::ui::defaultPalette());
    panel.themeSupplied = true;
    panel.setSize (1000, 700);
    panel.applyTheme();

    int items = 0;
    for (auto _ : state)
    {
        panel.searchBox.setText (query, false);
        panel.refresh();
        items = (int) panel.page.placed.size();
        benchmark::DoNotOptimize (items);
    }
    state.counters["placed"] = items;
}
} // namespace

// Opening ABOUT lays out the whole notices text.
void aboutPage (benchmark::State& state)
{
    ov::help::HelpPanel panel;
    panel.product.notices = ov::help::familyNotices();
    panel.theme = ov::help::HelpTheme::fromPalette (ov::ui::defaultPalette());
    panel.themeSupplied = true;
    panel.setSize (1000, 700);
    panel.applyTheme();
    for (auto _ : state)
        panel.showTab (5);
    state.counters["placed"] = (double) panel.page.placed.size();
}
BENCHMARK (aboutPage)->Unit (benchmark::kMillisecond);

BENCHMARK_CAPTURE (searchQuery, oneLetter, "e")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (searchQuery, word, "preset")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (searchQuery, noMatch, "zzzq")->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // the panel needs a message thread and fonts
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
