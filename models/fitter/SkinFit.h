// The skin-tone model of a model's main classifier fitted on labelled colour photos: the
// classifier's hits on them (the model compiled to report every grouped
// hit, objectT 0) are faces (matched to a labelled face, intersection over
// union at least 0.3, greedily, as vexlune-eval counts) or false hits, and
// the analyzer's score is to separate the two. Grey photos give no skin
// information and are left out.
//
// The fit, every step in a fixed order (the same bytes on any threads):
//   1. every pixel of the window a candidate sample: the mean and spread of
//      the faces' chromaticity (r, g) there, bins of 0.5 of the squared
//      normalised distance (16, the last open-ended), the table the log of
//      the ratio of the faces' and the false hits' shares of each bin (one
//      added to every count), within -4..4; a false hit that overlaps a
//      labelled face by 0.3 or more (a second hit on a face) is left out here;
//   2. the samples whose table moves the faces' mean value furthest from the
//      false hits' (kSamples of them);
//   3. numToDiscard of 0, 1/8, 1/4 and 1/2 of the samples: the one whose sum
//      ranks faces above false hits best (area under the curve);
//   4. weight and offset: the pair with the most faces found less false hits
//      at the classifier's report threshold, each hit's confidence moved by
//      CSkinToneAnalyzer::score, the smaller weight (then the higher offset)
//      on a tie; weight 0 unless a pair does better than no skin tone.
// Every score is the module's own (CSkinToneAnalyzer::score and
// CSkinToneSample::evaluate on the patch extractPatch cuts).
#pragma once

#include <string>

#include "models/compiler/SkinToneData.h"

namespace VexluneModels {

struct SkinFitSource {
    std::string model;       // compiled with objectT 0
    std::string modelName;   // the shipped model's name the data is for (Detector1)
    std::string labels;
    std::string photos;      // the folder the label file's names are in
    float reportT = 0.5f;    // the classifier's report threshold in the shipped model
};

struct SkinFitFigures {
    int colourPhotos = 0;
    int greyPhotos = 0;
    int labelled = 0;          // labelled faces of the colour photos
    int faceHits = 0;          // hits matched to a face
    int falseHits = 0;         // the others (all levels)
    double auc = 0.0;          // of the sums at the chosen numToDiscard
    int facesBefore = 0, falsesBefore = 0;  // at the report threshold, colour photos, no skin tone
    int facesAfter = 0, falsesAfter = 0;    // with the fitted score
};

// false with a message (a file that cannot be read, no colour photo with a
// face and a false hit).
bool fitSkinTone(const SkinFitSource& source, SkinToneData& data, SkinFitFigures& figures, std::string& error);

} // namespace VexluneModels
