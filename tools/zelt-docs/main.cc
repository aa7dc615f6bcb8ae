// zelt-docs check|write DOCS_DIR: compares the generated parts of the docs
// pages with the provider's schema, or rewrites them (`make docs`).
#include <iostream>
#include <string_view>

#include "zelt-docs/docs_tree.h"
#include "zelt/provider.h"

int main(int argc, char** argv) {
  const std::string_view mode = argc == 3 ? argv[1] : "";
  if (mode != "check" && mode != "write") {
    std::cerr << "usage: zelt-docs check|write DOCS_DIR\n";
    return 2;
  }
  const framework::ProviderDefinition provider = zelt::Provider();
  const zeltdocs::DocsTree docs{provider, "zelt_", argv[2]};
  std::vector<std::string> written;
  const std::vector<std::string> problems =
      mode == "check" ? zeltdocs::Check(docs) : zeltdocs::Write(docs, &written);
  for (const std::string& path : written) std::cout << "wrote " << path << "\n";
  for (const std::string& problem : problems) std::cerr << problem << "\n\n";
  if (!problems.empty()) {
    std::cerr << problems.size() << " problem(s) in " << docs.dir.string() << "\n";
    return 1;
  }
  if (mode == "check") std::cout << docs.dir.string() << " matches the schema\n";
  return 0;
}
