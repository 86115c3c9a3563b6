// Page rendering speed of the reader: render_page on a full page (20 lines of 53 characters),
// and the page search plus render of the last page of a 26-page article.
#include <benchmark/benchmark.h>

#include <string>

#include "reader/tests/fake_pc.h"

namespace zembrot::reader {
namespace {

std::vector<uint8_t> page_of_text(int lines) {
  std::vector<uint8_t> t;
  for (int i = 0; i < lines; ++i) {
    for (int m = 0; m < 53; ++m) t.push_back(static_cast<uint8_t>(33 + (i * 53 + m) % 90));
    t.push_back('\r');
    t.push_back('\n');
  }
  return t;
}

void BM_RenderPage(benchmark::State& state) {
  testing::Rig rig;
  testing::load_text(*rig.s, page_of_text(20));
  for (auto _ : state) {
    render_page(*rig.s);
    benchmark::DoNotOptimize(rig.s->screen[5760]);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items = pages");
}
BENCHMARK(BM_RenderPage);

void BM_FindAndRenderLastPage(benchmark::State& state) {
  testing::Rig rig;
  ReaderState& s = *rig.s;
  testing::load_text(s, page_of_text(510));
  s.view_mode = kViewArticle;
  s.article_page = 25;
  for (auto _ : state) {
    find_page_start(s);
    render_page(s);
    benchmark::DoNotOptimize(s.page_start);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items = pages");
}
BENCHMARK(BM_FindAndRenderLastPage);

}  // namespace
}  // namespace zembrot::reader

BENCHMARK_MAIN();
