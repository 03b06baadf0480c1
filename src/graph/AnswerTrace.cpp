/*
 * Follows a known peptide through one spectrum's sequencing and records the first pipeline stage
 * after which it could no longer come out first. Begin turns the plain answer into residue codes,
 * adding the run's variable modifications so that it fits the precursor, and fills the expected
 * prefix masses. AfterPaths takes each graph built for the same shift and asks whether peaks,
 * cleaned peaks, formed nodes and kept nodes still chain its prefixes, then whether labelled edges
 * and a searched path spell it. AfterCandidates refines a candidate-list cut, and AfterReport sets
 * the rank or relabels an answer that only a gap edge let through. Once m_bDone is set, every
 * later hook returns at once.
 */
#include "graph/AnswerTrace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "conditions/Condition.h"
#include "graph/CandidateGen.h"
#include "graph/IonOffsets.h"

namespace {

using namespace ionmass;
using mass::kIsotopeSpacing;
// Marks a prefix node that no spelled chain from the start reaches. As the minimum long long, any
// real chain weight is larger, and it is tested before any weight is added to it, so it never
// overflows.
constexpr long long kNoChain = std::numeric_limits<long long>::min();
// Most variable modifications tried on one answer.
constexpr int kMaxMods = 3;

// Writes up to two doubles through a printf format into a 160-byte buffer, and snprintf truncates
// anything longer. Callers pass formats with one or two %f conversions only.
std::string Format(const char* fmt, double a, double b = 0.0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// True when the edge label spells want[0 .. len): its plain codes equal,
// a pair group "[XY/YX]" in either order, a composition "[XYZ]" in any.
bool LabelSpellsCodes(const std::string& label, const char* want, size_t len) {
    // k counts the codes of want consumed so far, and i walks the label.
    size_t k = 0;
    for (size_t i = 0; i < label.size();) {
        if (label[i] != '[') {
            if (k >= len || label[i] != want[k]) return false;
            ++i, ++k;
            continue;
        }
        // GroupEnd gives size()+1 for an unclosed group. Clamping it to the label's size makes i =
        // end finish the loop.
        const size_t end = std::min(CNCGraph::GroupEnd(label, i), label.size());
        // A '/' three characters after '[' marks a pair group "[XY/YX]", which spells two residues
        // in either of its orders.
        if (i + 3 < label.size() && label[i + 3] == '/') {
            // A pair group must be exactly seven characters long, so end must equal i + 7.
            if (k + 2 > len || end != i + 7) return false;
            const bool first = label[i + 1] == want[k] && label[i + 2] == want[k + 1];
            const bool second = label[i + 4] == want[k] && label[i + 5] == want[k + 1];
            if (!first && !second) return false;
            k += 2;
        } else {
            // Composition: m residues between the brackets. For "[DEK]" at i = 0, end is 5 and m
            // is 3.
            const size_t m = end - i - 2;
            if (k + m > len) return false;
            // Sorting both sides compares the residues as multisets, which accepts any order of
            // the composition.
            std::string a(label, i + 1, m), b(want + k, m);
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            if (a != b) return false;
            k += m;
        }
        i = end;
    }
    // The label must use up all len codes, so a label that spells only part of want is rejected.
    return k == len;
}

// The peptides a candidate text spells, as the report reads it:
// parentheses (a two-residue step) dropped, a group "[O1/O2/...]" one of
// its orders, a composition "[XYZ]" every order of its residues. At most
// kMaxTextPeptides: the trace only looks for one peptide among them.
constexpr size_t kMaxTextPeptides = 4096;
// Builds out as the cross product of each position's possible strings. For "(AG)[DE]" the
// parentheses are skipped, A and G each give one string, and the composition gives DE and ED,
// which yields AGDE and AGED.
void SpellText(const std::string& text, std::vector<std::string>& out) {
    out.assign(1, std::string());
    std::vector<std::string> orders, next;
    for (size_t i = 0; i < text.size();) {
        const char ch = text[i];
        const CTextGroup g = ch == '[' ? CNCGraph::ParseGroup(text, i) : CTextGroup{};
        orders.clear();
        // A group whose nEnd lies beyond the text is malformed, and its '[' is then read as a
        // plain character.
        if (ch != '[' || g.nEnd > text.size()) {
            ++i;
            if (ch == '(' || ch == ')') continue;
            orders.emplace_back(1, ch);
        } else if (g.nOrders > 0) {
            // Listed orders are nLength long and separated by '/', so order o starts at i + 1 + o
            // * (nLength + 1).
            for (size_t o = 0; o < g.nOrders; ++o) orders.emplace_back(text, i + 1 + o * (g.nLength + 1), g.nLength);
            i = g.nEnd;
        } else {
            std::string residues(text, i + 1, g.nLength);
            std::sort(residues.begin(), residues.end());
            // next_permutation from sorted order gives each distinct order once, even when
            // residues repeat.
            do orders.push_back(residues);
            while (std::next_permutation(residues.begin(), residues.end()));
            i = g.nEnd;
        }
        next.clear();
        for (const std::string& head : out)
            for (const std::string& o : orders)
                if (next.size() < kMaxTextPeptides) next.push_back(head + o);
        out.swap(next);
    }
}

}  // namespace

// Gives the report name of each stage. Count and any value outside the enum yield "?".
const char* TraceStageName(ETraceStage s) {
    switch (s) {
        case ETraceStage::OutsideWindow: return "outside_mass_window";
        case ETraceStage::MassMismatch: return "answer_mass_mismatch";
        case ETraceStage::NodeNoPeak: return "node_no_peak";
        case ETraceStage::NodeCleaned: return "node_peak_cleaned";
        case ETraceStage::NodeMerged: return "node_not_formed";
        case ETraceStage::NodeLimit: return "node_limit";
        case ETraceStage::GapBridged: return "gap_bridged";
        case ETraceStage::EdgeMissing: return "edge_missing";
        case ETraceStage::PathNotInK: return "path_not_in_k";
        case ETraceStage::CandidateCut: return "candidate_cut";
        case ETraceStage::RankedBelow: return "ranked_below_1";
        case ETraceStage::Rank1: return "rank_1";
        case ETraceStage::Count: break;
    }
    return "?";
}

void CAnswerTrace::_Set(ETraceStage s, const std::string& detail) {
    m_eStage = s;
    m_strDetail = detail;
}

// Ends the trace before any graph is built, so every later hook returns at once and the stage
// stays OutsideWindow.
void CAnswerTrace::Outside(const std::string& answer, double precursorMH, const char* why) {
    m_strCodes = answer;
    m_bDone = true;
    _Set(ETraceStage::OutsideWindow, std::string(why) + Format(" (MH+ %.4f)", precursorMH));
}

// Must run before the hooks for each spectrum. It clears the node list from before the cap and the
// path findings of the previous spectrum, so stale state is not read.
void CAnswerTrace::Begin(const std::string& answer, double precursorMH, const CSpectrum* rawHcd,
                         const CSpectrum* rawEtd, const CSpectrum* cleanHcd, const CSpectrum* cleanEtd,
                         bool lighterRead) {
    m_bLighterRead = lighterRead;
    m_pRawHcd = rawHcd;
    m_pRawEtd = rawEtd;
    m_pCleanHcd = cleanHcd;
    m_pCleanEtd = cleanEtd;
    m_lfPrecursorMH = precursorMH;
    m_vUncapped.clear();
    m_bDone = false;
    m_bPathFound = false;
    m_nFoundPath = 0;
    m_bViaGap = false;
    // Until a graph says more, the answer's nodes are taken as missing.
    _Set(ETraceStage::NodeNoPeak, "no graph");
    // When no fit is found, _Resolve has already set MassMismatch, and m_bDone freezes it.
    if (!_Resolve(answer, precursorMH)) m_bDone = true;
}

bool CAnswerTrace::_Resolve(const std::string& answer, double precursorMH) {
    const CCondition& c = *m_pCondition;
    m_strCodes.clear();
    double plain = 0.0;
    for (char ch : answer) {
        if (ch == 'I') ch = 'L';
        // A letter outside A..Z, or one with no residue mass in the run, ends the fit. m_strCodes
        // is then reset to the answer as given.
        if (ch < 'A' || ch > 'Z' || c.m_lfResidueMassByCode[static_cast<unsigned char>(ch)] == 0.0) {
            m_strCodes = answer;
            _Set(ETraceStage::MassMismatch, std::string("residue ") + ch + " unknown to the run");
            return false;
        }
        m_strCodes += ch;
        plain += c.m_lfResidueMassByCode[static_cast<unsigned char>(ch)];
    }
    // The target is the residue mass: [M+H]+ minus water and a proton.
    const double residueMass = precursorMH - kWater - kProton;
    // The window is never narrower than 0.02 Da.
    const double window = std::max(0.02, c.CalcPeptideMassDeviation(precursorMH));
    // Each position: unmodified or one of the modifications of its residue;
    // the fit with fewest modifications, then smallest error, wins.
    const std::string plainCodes = m_strCodes;
    std::string best;
    int bestMods = kMaxMods + 1;
    double bestErr = 0.0;
    bool bestShifted = false;
    std::string work = plainCodes;
    // With a lighter read, every fit is also tried against the target lowered by one isotope
    // spacing (shift 1).
    int shifts = m_bLighterRead ? 2 : 1;
    auto consider = [&](double mass, int mods) {
        for (int shift = 0; shift < shifts; ++shift) {
            const double err = std::fabs(mass - (residueMass - shift * kIsotopeSpacing));
            if (err > window) continue;
            // Fewer modifications beat a smaller error. On a full tie the fit found first stays,
            // and the search tries the unmodified branch before any modification.
            if (mods < bestMods || (mods == bestMods && err < bestErr)) {
                best = work;
                bestMods = mods;
                bestErr = err;
                bestShifted = shift == 1;
            }
        }
    };
    // Depth-first over positions, at most kMaxMods modified.
    auto recurse = [&](auto&& self, size_t pos, double mass, int mods) -> void {
        if (pos == work.size()) {
            consider(mass, mods);
            return;
        }
        self(self, pos + 1, mass, mods);
        if (mods >= kMaxMods) return;
        for (const CVarMod& m : c.m_vVarMods) {
            if (m.cResidue != plainCodes[pos] || (m.bNTerm && pos != 0)) continue;
            const char keep = work[pos];
            work[pos] = m.cCode;
            self(self, pos + 1, mass + m.lfDelta, mods + 1);
            work[pos] = keep;
        }
    };
    recurse(recurse, 0, plain, 0);
    // No combination of up to kMaxMods modifications fits within the window.
    if (bestMods > kMaxMods) {
        std::string detail = Format("unmodified answer off the precursor by %+.4f Da", plain - residueMass);
        // The lighter target is tried only to enrich the message. The answer stays a mismatch,
        // because this run did not read that precursor for it.
        if (shifts == 1 && c.m_bIsotopeError) {
            // Say so when the lighter precursor would have fitted: the pairs'
            // test is what lost the answer.
            shifts = 2;
            recurse(recurse, 0, plain, 0);
            if (bestMods <= kMaxMods) detail += "; it fits the precursor one 13C lighter, which isotope_pairs did not read";
        }
        _Set(ETraceStage::MassMismatch, detail);
        return false;
    }
    m_strCodes = best;
    m_bFitsShifted = bestShifted;
    // end is the residue mass the fitted shift aims at, which is the graph's end-node mass.
    const double end = residueMass - (bestShifted ? kIsotopeSpacing : 0.0);
    // m_vPrefix gets L + 1 entries. Entries 1..L-1 sum the codes' masses from the table, modified
    // codes included. The last entry is the precursor-derived end, not the residue sum, so the two
    // may differ by up to the window.
    m_vPrefix.assign(1, 0.0);
    double sum = 0.0;
    for (size_t k = 0; k + 1 < m_strCodes.size(); ++k) {
        sum += c.m_lfResidueMassByCode[static_cast<unsigned char>(m_strCodes[k])];
        m_vPrefix.push_back(sum);
    }
    m_vPrefix.push_back(end);
    return true;
}

// Looks for any peak matching an ion of this prefix. HCD uses the b ion (prefix + proton) and the
// y ion (P - prefix). ETD uses c and c-1, which sit above the prefix, and z and z+1, which are
// taken from the precursor.
bool CAnswerTrace::_PeakFor(const CSpectrum* spec, bool etd, double prefix, bool raw) const {
    if (spec == nullptr) return false;
    const CCondition& c = *m_pCondition;
    const double P = m_lfPrecursorMH;
    const double pepDev = c.CalcPeptideMassDeviation(P);
    // Singly charged m/z of the ions that give a node of this prefix mass,
    // and whether they are complements (carry the precursor's error too).
    double ions[4];
    bool complement[4];
    int n = 0;
    if (!etd) {
        ions[n] = prefix + kProton, complement[n++] = false;
        ions[n] = P - prefix, complement[n++] = true;
    } else {
        ions[n] = prefix + kCOffset, complement[n++] = false;
        ions[n] = P - prefix - kZOffset, complement[n++] = true;
        ions[n] = P - prefix - kZPlusOffset, complement[n++] = true;
        ions[n] = prefix + kCMinusOffset, complement[n++] = false;
    }
    for (const CPeak& p : spec->m_vPeaks) {
        for (int i = 0; i < n; ++i) {
            // Ions taken from the precursor also carry the precursor's error, so the peptide
            // deviation widens their tolerance.
            const double tol = c.CalcFragmentMassDeviation(ions[i]) + (complement[i] ? pepDev : 0.0);
            if (std::fabs(p.lfMz - ions[i]) <= tol) return true;
            // Raw spectra: a doubly charged ion counts as a peak as well.
            if (raw && std::fabs(p.lfMz - (ions[i] + kProton) * 0.5) <= tol * 0.5) return true;
        }
    }
    return false;
}

size_t CAnswerTrace::_LongestStep() const {
    // Plain edges span one or two residues. Gap edges allow steps up to m_nGapResidues when that
    // is larger than 2.
    return m_pCondition->m_nGapResidues > 2 ? static_cast<size_t>(m_pCondition->m_nGapResidues) : 2;
}

// Requires to >= from. Steps of three or more residues must also stay within the gap mass cap, and
// the cap applies only when it is positive.
bool CAnswerTrace::_StepAllowed(size_t from, size_t to) const {
    const size_t len = to - from;
    if (len <= 2) return true;
    if (len > _LongestStep()) return false;
    const double maxMass = m_pCondition->m_lfGapMaxMass;
    return !(maxMass > 0.0) || m_vPrefix[to] - m_vPrefix[from] <= maxMass;
}

// Walks the present prefixes, keeping the last one seen. For present = 1,1,0,0,1, the step from
// prefix 1 to prefix 4 spans three residues: it fails without gaps and passes with gaps only if
// _StepAllowed(1, 4) holds.
bool CAnswerTrace::_Chain(const std::vector<char>& present, bool gaps) const {
    // present[0] and present.back() are the start and end nodes: each run
    // of missing prefixes must lie inside one step the graph can take.
    size_t last = 0;
    for (size_t k = 1; k < present.size(); ++k) {
        if (!present[k]) continue;
        if (k - last > 2 && (!gaps || !_StepAllowed(last, k))) return false;
        last = k;
    }
    return true;
}

// Finds the edge a -> b and returns true at the first of its labels, in stored order, that spells
// the gap codes from position k. *dev receives that label's deviation.
bool CAnswerTrace::_LabelSpells(const CNCGraph& g, unsigned int a, unsigned int b, size_t k, size_t gap,
                                double* dev) const {
    const CGraphEdge* e = g.FindEdge(a, b);
    if (e == nullptr) return false;
    const char* want = m_strCodes.data() + k;
    for (unsigned int l = 0; l < e->nLabelCount; ++l) {
        const CEdgeLabel& label = g.m_vLabels[e->nFirstLabel + l];
        if (LabelSpellsCodes(label.strLabel, want, gap)) {
            if (dev) *dev = label.lfDeviation;
            return true;
        }
    }
    return false;
}

void CAnswerTrace::AfterPaths(const CNCGraph& g, bool shifted) {
    // Graphs for the other shift than the one the answer fits are ignored.
    if (m_bDone || shifted != m_bFitsShifted) return;
    ETraceStage stage;
    std::string detail;
    bool viaGap = false;
    // The edge and path checks run only when every node level still gives a chain.
    if (!_NodeStage(g, stage, detail, &viaGap)) _GraphStage(g, stage, detail);
    // Across the graphs of one spectrum, the furthest stage reached is kept.
    if (stage > m_eStage || m_strDetail == "no graph") {
        _Set(stage, detail);
        m_bViaGap = viaGap;
    }
}

bool CAnswerTrace::_NodeStage(const CNCGraph& g, ETraceStage& stage, std::string& detail, bool* viaGap) const {
    const CCondition& c = *m_pCondition;
    const size_t L = m_strCodes.size();
    const double tol = g.m_lfTolerance;
    // The enzyme's terminal residue gives a node without any peak.
    std::vector<char> pseudo(L + 1, 0);
    for (const char site : c.m_strEnzymeSites) {
        if (c.m_bEnzymeNTerm && L > 1 && m_strCodes[0] == site) pseudo[1] = 1;
        if (!c.m_bEnzymeNTerm && L > 1 && m_strCodes[L - 1] == site) pseudo[L - 1] = 1;
    }
    // presence marks prefixes 0 and L present always and tests only prefixes 1..L-1.
    auto presence = [&](auto has) {
        std::vector<char> p(L + 1, 1);
        for (size_t k = 1; k < L; ++k) p[k] = pseudo[k] || has(m_vPrefix[k]);
        return p;
    };
    auto inNodes = [&](const std::vector<CNode>& nodes) {
        return [&nodes, tol](double m) {
            for (const CNode& n : nodes)
                if (std::fabs(n.lfMass - m) <= tol) return true;
            return false;
        };
    };
    const std::vector<char> raw = presence([&](double m) {
        return _PeakFor(m_pRawHcd, false, m, true) || _PeakFor(m_pRawEtd, true, m, true);
    });
    const std::vector<char> clean = presence([&](double m) {
        return _PeakFor(m_pCleanHcd, false, m, false) || _PeakFor(m_pCleanEtd, true, m, false);
    });
    // Without a NodesBeforeCap call, the formed level equals the kept level, so a loss to the cap
    // is then reported as NodeMerged.
    const std::vector<char> formed = presence(inNodes(m_vUncapped.empty() ? g.m_vNodes : m_vUncapped));
    const std::vector<char> kept = presence(inNodes(g.m_vNodes));
    auto missing = [&](const std::vector<char>& p) {
        std::string s = "missing prefixes:";
        for (size_t k = 1; k < L; ++k)
            if (!p[k]) s += " " + std::to_string(k);
        return s;
    };
    // The levels run from raw evidence to final nodes, and the first whose prefixes no longer
    // chain, even with gap steps, names the stage.
    const std::pair<const std::vector<char>*, ETraceStage> steps[] = {{&raw, ETraceStage::NodeNoPeak},
                                                                      {&clean, ETraceStage::NodeCleaned},
                                                                      {&formed, ETraceStage::NodeMerged},
                                                                      {&kept, ETraceStage::NodeLimit}};
    for (const auto& [present, s] : steps) {
        if (_Chain(*present, true)) continue;
        stage = s;
        detail = missing(*present);
        return true;
    }
    // Every step keeps a chain, but one needs a gap edge.
    for (const auto& [present, s] : steps) {
        if (_Chain(*present, false)) continue;
        *viaGap = true;
        break;
    }
    return false;
}

void CAnswerTrace::_GraphStage(const CNCGraph& g, ETraceStage& stage, std::string& detail) {
    // Graph nodes of each prefix, then the heaviest chain of edges that
    // spell the answer.
    const size_t L = m_strCodes.size();
    const double tol = g.m_lfTolerance;
    const unsigned int n = static_cast<unsigned int>(g.m_vNodes.size());
    // at[k] lists the graph nodes within the tolerance of prefix k. The start node 0 and the end
    // node n-1 stand for prefixes 0 and L, and only interior nodes are matched to the others.
    std::vector<std::vector<unsigned int>> at(L + 1);
    at[0].push_back(0);
    at[L].push_back(n - 1);
    for (size_t k = 1; k < L; ++k)
        for (unsigned int i = 1; i + 1 < n; ++i)
            if (std::fabs(g.m_vNodes[i].lfMass - m_vPrefix[k]) <= tol) at[k].push_back(i);
    // best[k][j] is the heaviest summed edge weight over chains from the start to node at[k][j]
    // whose every edge has a label spelling the answer's residues between the two prefixes.
    std::vector<std::vector<long long>> best(L + 1);
    for (size_t k = 0; k <= L; ++k) best[k].assign(at[k].size(), kNoChain);
    best[0][0] = 0;
    size_t furthest = 0;
    for (size_t k = 1; k <= L; ++k) {
        for (size_t j = 0; j < at[k].size(); ++j) {
            for (size_t gap = 1; gap <= _LongestStep() && gap <= k; ++gap) {
                const size_t from = k - gap;
                if (!_StepAllowed(from, k)) continue;
                for (size_t i = 0; i < at[from].size(); ++i) {
                    if (best[from][i] == kNoChain) continue;
                    unsigned int pos = 0;
                    if (!_LabelSpells(g, at[from][i], at[k][j], from, gap, nullptr)) continue;
                    // FindEdge is called again only to get the successor position, which indexes
                    // the weight row.
                    g.FindEdge(at[from][i], at[k][j], &pos);
                    const long long w = best[from][i] + g.m_vEdgeWeights[at[from][i]][pos];
                    if (w > best[k][j]) best[k][j] = w;
                }
            }
            // furthest ends as the highest prefix that any spelled chain reaches.
            if (best[k][j] != kNoChain) furthest = k;
        }
    }
    if (best[L][0] == kNoChain) {
        stage = ETraceStage::EdgeMissing;
        detail = _EdgeDetail(g, at, best, furthest);
    } else {
        _PathStage(g, best[L][0], stage, detail);
    }
}

std::string CAnswerTrace::_EdgeDetail(const CNCGraph& g, const std::vector<std::vector<unsigned int>>& at,
                                      const std::vector<std::vector<long long>>& best, size_t furthest) const {
    // The first step beyond the furthest prefix reached: how far its gap is
    // off the answer's residues.
    const size_t L = m_strCodes.size();
    std::string detail = "reached prefix " + std::to_string(furthest);
    // bestOff starts at 1e9 as a sentinel for "no node pair found". If it survives, the detail
    // names only the prefix reached.
    double bestOff = 1e9, allowed = 0.0;
    for (size_t gap = 1; gap <= _LongestStep() && furthest + gap <= L; ++gap) {
        if (!_StepAllowed(furthest, furthest + gap)) continue;
        const double want = m_vPrefix[furthest + gap] - m_vPrefix[furthest];
        for (size_t i = 0; i < at[furthest].size(); ++i) {
            if (best[furthest][i] == kNoChain) continue;
            const CNode& a = g.m_vNodes[at[furthest][i]];
            for (const unsigned int j : at[furthest + gap]) {
                const CNode& b = g.m_vNodes[j];
                // For example, nodes at 500.25 and 628.30 with a wanted gap of 128.09 give an
                // offset of -0.04 Da.
                const double off = b.lfMass - a.lfMass - want;
                if (std::fabs(off) < std::fabs(bestOff)) {
                    bestOff = off;
                    // The allowed offset is the mean of the two node tolerances, capped at 0.5 Da.
                    allowed = std::min(0.5, (a.lfTolerance + b.lfTolerance) * 0.5);
                }
            }
        }
    }
    if (bestOff < 1e8) detail += Format("; next gap off by %+.4f Da (allowed %.4f)", bestOff, allowed);
    return detail;
}

void CAnswerTrace::_PathStage(const CNCGraph& g, long long answerWeight, ETraceStage& stage, std::string& detail) {
    // Is one of the searched paths the answer's?
    const size_t L = m_strCodes.size();
    const double tol = g.m_lfTolerance;
    int found = -1;
    bool drifted = false;
    std::vector<std::pair<size_t, size_t>> spans;  // the gap steps of a path, answer positions [from, to)
    // Paths are tested in stored order, and the first that spells the answer is taken.
    for (size_t p = 0; p < g.m_vPaths.size() && found < 0; ++p) {
        const std::vector<unsigned int>& path = g.m_vPaths[p];
        size_t k = 0;
        double drift = 0.0;
        bool ok = path.size() >= 2 && path.front() == 0;
        spans.clear();
        bool driftOk = true;
        for (size_t u = 1; u < path.size() && ok; ++u) {
            const bool last = u + 1 == path.size();
            ok = false;
            // Greedy matching: each edge takes the shortest allowed step whose end node sits at
            // the next prefix and whose label spells those codes, with no backtracking. Only the
            // last edge must land on L, and its node's mass is not checked.
            for (size_t gap = 1; gap <= _LongestStep() && k + gap <= L; ++gap) {
                const size_t to = k + gap;
                if (!_StepAllowed(k, to)) continue;
                if (last != (to == L)) continue;
                if (!last && std::fabs(g.m_vNodes[path[u]].lfMass - m_vPrefix[to]) > tol) continue;
                double dev = 0.0;
                if (!_LabelSpells(g, path[u - 1], path[u], k, gap, &dev)) continue;
                drift += dev;
                // drift sums the label deviations along the path. Once it leaves the tolerance at
                // any point, the path counts as drifted, even if later labels bring it back.
                if (!(std::fabs(drift) <= tol)) driftOk = false;
                // Only gap edges take three residues or more in one step.
                if (gap >= 3) spans.emplace_back(k, to);
                k = to;
                ok = true;
                break;
            }
        }
        if (ok && k == L) {
            found = static_cast<int>(p);
            drifted = !driftOk;
            m_vGapSpans = spans;
        }
    }
    if (found < 0) {
        stage = ETraceStage::PathNotInK;
        // For comparison, the weight of the last stored path is summed from its edges' weights.
        long long last = 0;
        if (!g.m_vPaths.empty()) {
            const std::vector<unsigned int>& path = g.m_vPaths.back();
            for (size_t u = 1; u < path.size(); ++u) {
                unsigned int pos = 0;
                if (g.FindEdge(path[u - 1], path[u], &pos)) last += g.m_vEdgeWeights[path[u - 1]][pos];
            }
        }
        detail = "answer's path weight " + std::to_string(answerWeight) + ", path " +
                 std::to_string(g.m_vPaths.size()) + " weighs " + std::to_string(last);
    } else {
        stage = ETraceStage::CandidateCut;
        m_bPathFound = true;
        // A drifted path leaves m_nFoundPath at 0, which stops AfterCandidates from refining this
        // stage.
        m_nFoundPath = drifted ? 0 : found + 1;
        detail = "path " + std::to_string(found + 1) +
                 (drifted ? ": residue masses drift beyond the tolerance" : ": cut with the candidate list");
    }
}

void CAnswerTrace::AfterCandidates(const std::vector<CCandidate>& list) {
    // Runs only when the answer's path was searched without drift but its peptide was not scored.
    if (m_bDone || m_eStage != ETraceStage::CandidateCut || m_nFoundPath == 0) return;
    // The path's text may still be in the list with the answer's residues,
    // but with the gap's orders kept leaving out the answer's (a reordering:
    // the answer's residues in another order inside its own gap steps only),
    // or kept and not spelled (the list's weakest texts beyond max_spelled):
    // neither is a cut by the list.
    auto reordered = [&](const std::string& pep) {
        if (pep.size() != m_strCodes.size()) return false;
        size_t k = 0;
        for (const auto& [from, to] : m_vGapSpans) {
            if (pep.compare(k, from - k, m_strCodes, k, from - k) != 0) return false;
            std::string x(pep, from, to - from), y(m_strCodes, from, to - from);
            std::sort(x.begin(), x.end());
            std::sort(y.begin(), y.end());
            if (x != y) return false;
            k = to;
        }
        return pep.compare(k, std::string::npos, m_strCodes, k, std::string::npos) == 0;
    };
    bool kept = false, reorder = false;
    std::vector<std::string> spelled;
    for (const CCandidate& cand : list) {
        // Only candidates read for the shift the answer fits are spelled.
        if (cand.bShifted != m_bFitsShifted) continue;
        SpellText(cand.strText, spelled);
        for (const std::string& pep : spelled) {
            kept = kept || pep == m_strCodes;
            reorder = reorder || (!m_vGapSpans.empty() && reordered(pep));
        }
        // Scanning stops at the first kept spelling. A reordering alone keeps the scan going, in
        // case a later text keeps the answer itself.
        if (kept) break;
    }
    const std::string path = "path " + std::to_string(m_nFoundPath);
    // When neither case holds, the earlier "cut with the candidate list" detail stays.
    if (kept)
        _Set(ETraceStage::CandidateCut, path + ": kept, but beyond the peptides spelled (max_spelled)");
    else if (reorder)
        _Set(ETraceStage::CandidateCut, path + ": kept, but its order is not among the gap orders kept (gap_orders)");
}

void CAnswerTrace::AfterReport(const std::vector<CResult>& ranked) {
    if (m_bDone) return;
    // The answer file does not say where a modification sits: a peptide with
    // the same residues and the same modifications elsewhere counts as it.
    const CCondition& c = *m_pCondition;
    // Compares residue by residue after mapping each modified code to its residue, and requires
    // the summed modification deltas to agree within 0.01 Da. For example, a modification moved
    // from one S to another S still matches.
    auto same = [&](const std::string& pep) {
        if (pep.size() != m_strCodes.size()) return false;
        double delta = 0.0;
        for (size_t k = 0; k < pep.size(); ++k) {
            const CVarMod* a = c.VarMod(pep[k]);
            const CVarMod* b = c.VarMod(m_strCodes[k]);
            if ((a ? a->cResidue : pep[k]) != (b ? b->cResidue : m_strCodes[k])) return false;
            delta += (a ? a->lfDelta : 0.0) - (b ? b->lfDelta : 0.0);
        }
        return std::fabs(delta) < 0.01;
    };
    // The first match in rank order decides. When no reported peptide matches, the stage from the
    // graph hooks stays.
    for (size_t i = 0; i < ranked.size(); ++i) {
        if (ranked[i].strPeptide != m_strCodes && !same(ranked[i].strPeptide)) continue;
        if (i == 0)
            _Set(ETraceStage::Rank1, "");
        else
            _Set(ETraceStage::RankedBelow, "rank " + std::to_string(i + 1));
        break;
    }
    // A peptide that only a gap edge let past the node steps counts as
    // bridged, whatever became of it afterwards (the detail says what).
    if (m_bViaGap && m_eStage > ETraceStage::NodeLimit) {
        std::string then = std::string("then ") + TraceStageName(m_eStage);
        if (!m_strDetail.empty()) then += " (" + m_strDetail + ")";
        _Set(ETraceStage::GapBridged, then);
    }
}
