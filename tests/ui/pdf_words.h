// Reads the words of a PDF file back with their boxes (in points from the page's top left), through
// poppler's pdftotext -bbox.
#pragma once

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace pdfwords {

struct Word {
    int page = 0;  // 1-based
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;
};

struct Document {
    int pages = 0;
    std::vector<Word> words;
    // The words of one page joined into lines by their top (words on one line share it).
    std::vector<std::string> linesOf(int page) const {
        std::vector<std::string> lines;
        double top = -1;
        for (const auto& w : words) {
            if (w.page != page) continue;
            if (lines.empty() || w.yMin > top + 1.0) {
                lines.push_back(w.text);
                top = w.yMin;
            } else {
                lines.back() += " " + w.text;
            }
        }
        return lines;
    }
    const Word* find(const std::string& text, int page = 0) const {
        for (const auto& w : words)
            if (w.text == text && (page == 0 || w.page == page)) return &w;
        return nullptr;
    }
};

inline Document read(const std::string& pdf) {
    Document doc;
    const std::string cmd = "pdftotext -bbox '" + pdf + "' - 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return doc;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    static const std::regex tag(R"re(<page [^>]*>|<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), tag); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        if (!m[1].matched) {
            ++doc.pages;
            continue;
        }
        doc.words.push_back({doc.pages, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return doc;
}

}  // namespace pdfwords
