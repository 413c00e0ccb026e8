// An evaluation folder made from labelled group photographs (the project's
// own calibration set), and face crops for labelling them by eye.
//
// Labels file: "PHOTO X Y PERSON" per face (X, Y a point inside the face's
// box, in pixels of the photograph); a PERSON starting with '~' is a view no
// ID check compares (head turned far): it gives live captures only, so it
// counts in impostor attempts and never as a card. "unsure PERSON PERSON"
// lines are read and listed but the folder cannot express them: such pairs
// count as impostor attempts. '#' starts a comment.
#pragma once

#include <string>
#include <vector>

#include "devices/analysis/face_engine.h"

namespace zq::faceeval {

/// Writes OUT/PERSON/card/PHOTO-X-Y-qQ.png (each face as a card photo: head
/// and shoulders, 102 x 126, through JPEG at quality 30, 45, 60 and 75) and
/// OUT/PERSON/live/PHOTO-X-Y-VIEW.png (the face in a 640 x 480 counter frame,
/// other faces blurred: as is, mirrored, darker, turned 8 degrees). A person
/// labelled in several photographs gets card photos from the first of them
/// and live captures from the others. Lines about faces left out go to
/// `notes`. Throws std::runtime_error for an unreadable labels file or an
/// output folder that cannot be made.
void makeFolderFromLabels(const std::string& labelsPath, const std::vector<std::string>& photos,
                          const std::string& outDir, const analysis::FaceModels& models,
                          std::vector<std::string>& notes);

/// Every face of the photographs as OUTDIR/<photo>-<x>-<y>.png, and a line
/// "PHOTO X Y  width W" per face for the labels file.
std::vector<std::string> writeFaceCrops(const std::vector<std::string>& photos, const std::string& outDir,
                                        const analysis::FaceModels& models);

}  // namespace zq::faceeval
