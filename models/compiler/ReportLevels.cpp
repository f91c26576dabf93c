/*
 * Reads the levels file into a short list and hands each level to the shipped classifier it names.
 * Parsing checks each line by itself and against the earlier ones; applying checks the list
 * against the models in both directions, so neither a classifier without a level nor a line
 * without a classifier goes unnoticed. Applying relies on the parser's promise that no model and
 * classifier pair occurs twice.
 */
#include "models/compiler/ReportLevels.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "models/compiler/ModelCompileError.h"

namespace VexluneModels {

namespace {

constexpr size_t kMostLevels = 64;

// The result points into the vector, so it holds only until the vector changes. Null means there
// is no such line.
const ReportLevel* levelOf(const std::vector<ReportLevel>& levels, const std::string& model,
                           const std::string& classifier)
{
    for (const ReportLevel& l : levels)
        if (l.model == model && l.classifier == classifier)
            return &l;
    return nullptr;
}

} // namespace

std::vector<ReportLevel> parseReportLevels(std::istream& in, const std::string& name)
{
    std::vector<ReportLevel> levels;
    std::string line;
    // Comments and blank lines count too, so the number in an error is the line's real place in
    // the file.
    for (int n = 1; std::getline(in, line); ++n) {
        const std::string where = name + ":" + std::to_string(n);
        std::istringstream ls(line);
        ReportLevel l;
        if (!(ls >> l.model) || l.model[0] == '#')
            continue;
        std::string extra;
        // A fourth word is a fault, even a comment: '#' counts only at the start of a line's first
        // word.
        if (!(ls >> l.classifier >> l.level) || (ls >> extra))
            throw ModelCompileError(where + ": expected MODEL CLASSIFIER LEVEL");
        if (l.classifier != "main" && l.classifier != "second")
            throw ModelCompileError(where + ": the classifier is main or second, not " + l.classifier);
        if (!std::isfinite(l.level))
            throw ModelCompileError(where + ": the level is not finite");
        if (levelOf(levels, l.model, l.classifier))
            throw ModelCompileError(where + ": " + l.model + " " + l.classifier + " is named twice");
        if (levels.size() >= kMostLevels)
            throw ModelCompileError(where + ": too many levels");
        levels.push_back(l);
    }
    return levels;
}

std::vector<ReportLevel> readReportLevels(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw ModelCompileError(path + ": cannot open the report levels");
    return parseReportLevels(in, path);
}

void applyReportLevels(std::vector<DetectorSettings>& models, const std::vector<ReportLevel>& levels,
                       const std::string& name)
{
    size_t used = 0;
    for (DetectorSettings& m : models) {
        for (ClassifierSettings* c : {&m.main, m.hasSecond ? &m.second : nullptr}) {
            if (!c)
                continue;
            const std::string role = c == &m.main ? "main" : "second";
            const ReportLevel* l = levelOf(levels, m.name, role);
            // A line for such a classifier is refused because its level would be lost: planning
            // later overwrites it from the tail file.
            if (!c->tailFile.empty()) {
                if (l)
                    throw ModelCompileError(name + ": " + m.name + " " + role + " takes its level from " + c->tailFile);
                continue;
            }
            if (!l)
                throw ModelCompileError(name + ": no level for " + m.name + " " + role);
            c->level = l->level;
            ++used;
        }
    }
    // Pairs are unique, so equal counts mean each line was used. If Detector1 second is added to
    // the needed Detector2 second and Detector3 main, 2 of 3 are used, and the search finds
    // Detector1 without a second classifier.
    if (used != levels.size())
        for (const ReportLevel& l : levels) {
            bool known = false;
            for (const DetectorSettings& m : models)
                known = known || (m.name == l.model && (l.classifier == "main" || m.hasSecond));
            if (!known)
                throw ModelCompileError(name + ": " + l.model + " " + l.classifier + " is not a shipped classifier");
        }
}

} // namespace VexluneModels
