// The component selection page on a large catalogue: 1,000 products of 10
// packages each (one hidden, nine shown, every tenth product excluding the next).
// Measures building the page with its tree against pugixml's own load of the same
// file, and the time of a click that checks or unchecks a whole product (its
// packages, its exclusions, the size cells and the required figures), events
// processed and the view repainted.
//
// Usage: build/bin/select_components_bench [PRODUCTS] [RUNS]   (offscreen unless a display is set)

#include <QApplication>
#include <QLabel>
#include <QStandardItemModel>
#include <QTreeView>

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/options.h"
#include "engine/install/component_tree.h"
#include "gui/select_components_page.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

std::string write_catalogue(const std::filesystem::path& path, int products, int packages) {
  std::ofstream out(path);
  out << "<velmor_installer>\n";
  for (int p = 0; p < products; ++p) {
    out << "  <product key=\"p" << p << "\" name=\"Product " << p << "\" version=\"1.0\" build=\"1\" selected_full=\""
        << (p % 50 == 0 ? 1 : 0) << "\">\n    <description>Product " << p << "(R) for the benchmark.</description>\n";
    if (p % 10 == 0 && p + 1 < products) out << "    <mutual_exclusive>p" << p + 1 << "</mutual_exclusive>\n";
    for (int k = 0; k < packages; ++k) {
      out << "    <package" << (k == 0 ? " hide=\"True\"" : "") << "><title>Package " << p << "." << k
          << "</title><description>Part " << k << ".</description>\n"
          << "      <file><path>p" << p << "</path><filename>f" << k << ".run</filename><format>exe</format><size>"
          << 1000 + k << "</size><install_size>" << 5000 + k << "</install_size><md5sum>"
          << "0123456789abcdef0123456789abcdef</md5sum></file></package>\n";
    }
    out << "  </product>\n";
  }
  out << "</velmor_installer>\n";
  return path.string();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int products = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  QApplication app(argc, argv);
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "velmor_components_bench.xml";
  write_catalogue(file, products, 10);

  // Each run loads the file with pugixml alone (from the file, and read into memory
  // then parsed; the faster is the yardstick), parses it as the installer does,
  // builds the engine's tree alone, then the page; the shortest time of each counts,
  // so every step is measured with a warm allocator and page cache.
  double load_file = 1e9;
  double load_buffer = 1e9;
  double tree_only = 1e9;
  double parse = 1e9;
  double build = 1e9;
  double bare_items = 1e9;
  double first_click = 0;
  std::vector<double> clicks;
  for (int run = 0; run < runs; ++run) {
    auto begin = Clock::now();
    {
      pugi::xml_document doc;
      if (!doc.load_file(file.c_str())) return 1;
    }
    load_file = std::min(load_file, seconds_since(begin));
    begin = Clock::now();
    {
      std::ifstream in(file, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      pugi::xml_document doc;
      if (!doc.load_buffer(text.data(), text.size())) return 1;
    }
    load_buffer = std::min(load_buffer, seconds_since(begin));

    // The second yardstick: the model alone with the page's shape (a product row
    // and its package rows, three columns, text only, rows put into their parents
    // before these enter the model) in a shown view with its columns fitted: what
    // the Part's item model costs before any role, rule or size is set.
    begin = Clock::now();
    {
      QStandardItemModel bare(0, 3);
      QTreeView view;
      view.setUniformRowHeights(true);
      view.setModel(&bare);
      const QString size = QStringLiteral("4.9 K");
      for (int p = 0; p < products; ++p) {
        QList<QStandardItem*> product{new QStandardItem(QStringLiteral("Product %1").arg(p)),
                                      new QStandardItem(size), new QStandardItem(size)};
        for (int k = 1; k < 10; ++k)
          product[0]->appendRow({new QStandardItem(QStringLiteral("Package %1.%2").arg(p).arg(k)),
                                 new QStandardItem(size), new QStandardItem(size)});
        bare.appendRow(product);
      }
      for (int top = 0; top < bare.rowCount(); ++top) view.expand(bare.index(top, 0));
      for (int column = 0; column < 3; ++column) view.resizeColumnToContents(column);
      view.resize(700, 500);
      view.show();
      QApplication::processEvents();
      bare_items = std::min(bare_items, seconds_since(begin));
    }

    begin = Clock::now();
    velmor::Parser doc(file.string());
    parse = std::min(parse, seconds_since(begin));
    velmor::Options options;
    options.doc = &doc;
    options.local_install = false;
    options.target_dir = options.temp_dir = std::filesystem::temp_directory_path().string();
    begin = Clock::now();
    {
      velmor::ComponentTree tree(doc, options, velmor::SelectionWizard::install);
      tree.set_default_selection();
    }
    tree_only = std::min(tree_only, seconds_since(begin));
    begin = Clock::now();
    velmor::SelectComponentsPage page(options);
    page.initializePage();
    page.resize(700, 500);
    page.show();
    QApplication::processEvents();
    build = std::min(build, seconds_since(begin));

    if (run + 1 < runs) continue;
    // Check then uncheck every product, like a user clicking its box.
    for (const bool check : {true, false}) {
      for (int row = 0; row < page.model->rowCount(); ++row) {
        QStandardItem* item = page.model->item(row);
        begin = Clock::now();
        item->setCheckState(check ? Qt::Checked : Qt::Unchecked);
        QApplication::processEvents();
        clicks.push_back(seconds_since(begin));
      }
      // What the clicks did, so a click that did nothing cannot pass for a fast one.
      int checked = 0;
      for (int row = 0; row < page.model->rowCount(); ++row)
        checked += page.model->item(row)->checkState() == Qt::Checked ? 1 : 0;
      std::printf("after %s every product: %d products checked, %s required\n", check ? "checking" : "unchecking",
                  checked, page.total_required_install_space_label->text().toStdString().c_str());
    }
    first_click = clicks.front();
  }

  std::sort(clicks.begin(), clicks.end());
  double total = 0;
  for (const double c : clicks) total += c;
  std::printf("catalogue: %d products x 10 packages, %.1f MB\n", products,
              static_cast<double>(std::filesystem::file_size(file)) / 1e6);
  std::printf("pugixml load_file:             %8.1f ms\n", load_file * 1e3);
  std::printf("pugixml read + load_buffer:    %8.1f ms\n", load_buffer * 1e3);
  const double load = std::min(load_file, load_buffer);
  std::printf("engine tree alone:             %8.1f ms  (%.2fx the load)\n", tree_only * 1e3, tree_only / load);
  std::printf("catalogue parse with checks:   %8.1f ms  (%.2fx the load)\n", parse * 1e3, parse / load);
  std::printf("page with its tree:            %8.1f ms  (%.2fx the load; goal under 2x)\n", build * 1e3,
              build / load);
  std::printf("bare model, same shape:         %8.1f ms  (%.2fx the load; %d items, no roles)\n", bare_items * 1e3,
              bare_items / load, products * 10 * 3);
  std::printf("parse and page together:       %8.1f ms  (%.2fx the load)\n", (parse + build) * 1e3,
              (parse + build) / load);
  std::printf("clicks: %zu, mean %.2f ms, median %.2f ms, max %.2f ms, first %.2f ms (goal under 50 ms)\n",
              clicks.size(), total / static_cast<double>(clicks.size()) * 1e3, clicks[clicks.size() / 2] * 1e3,
              clicks.back() * 1e3, first_click * 1e3);
  std::filesystem::remove(file);
  return 0;
}
