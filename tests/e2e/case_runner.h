#pragma once
// End-to-end cases as folders: tests/e2e/cases/<name>/ holds the keys typed, the input files
// (work/), the expected exit code (rc) and an "expect" file that states what the run must
// leave behind (see cases/README.md). The expected listing and combined result file are
// built by the reference writer from the stated frames and factors and the forces of the
// frames' CSV files.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/batch_run.h"
#include "e2e/reference.h"

namespace e2e {

std::string SourceDir();
std::string CasesDir();
std::vector<std::string> CaseNames();
/// The bytes of a keys file without its comments: a line that begins with '#' is dropped,
/// its line end with it.
std::string KeysWithoutComments(std::string_view text);

struct Scenario {
  struct Frame {
    int number = 0;
    std::string typed;  // the name as typed
    int loadCases = 0;
  };
  struct Slot {
    int bar, combination, group;
    Value value;
  };
  enum class Output { None, Full, CombinationPart, Prefix };

  std::string name, dir;
  std::string keys;
  int rc = 0;
  std::vector<Frame> frames;
  std::string title = " ", code = " ", id = " ";
  int bars = 0, combinations = 0;
  std::map<std::pair<int, int>, std::vector<std::string>> factors;  // (c, f) -> texts typed
  std::vector<Slot> slots;
  Output cbn = Output::None, cmb = Output::None;
  std::size_t cbnPrefix = 0, cmbPrefix = 0;
  std::vector<std::string> logContains, logAbsent;
  std::optional<int> logError;  // the run-time error message the log must hold
  bool inputEnds = false;       // the keys end while the run waits for one
  std::optional<unsigned long long> fileSizeLimit;
  std::vector<std::string> readOnly, directories;
  bool configLf = false;
  /// CONFIG.KT as the case gives it (its own file CONFIG.KT), or none at all (config none);
  /// otherwise the test writes one naming home/ and work/.
  std::optional<std::string> configBytes;
  bool configNone = false;
  std::vector<std::string> checks;
  /// What standard error must hold besides the closing line: the cancel at frame K's name (in
  /// place of a closing line), warnings before it, or (stderrLines) all of it.
  std::optional<int> cancelAt;
  std::vector<std::string> warnings, stderrLines;
  /// Work files whose modification time is set an hour back before the run.
  std::vector<std::string> older;
  /// Result files changed while the run waits at its first factor question: removed, or cut
  /// back to what their CSV makes after standing the naming's look with the case's bars.
  std::vector<std::string> removedAtFactor, shortAtFactor;

  /// The keys typed before such a change: up to the line that names the last frame.
  std::string KeysBeforeChange() const;

  std::string BaseName() const;  // the first 12 characters of frame 1's name
  std::string CbnName() const;   // BaseName + ".CBN", cut to 12
  std::string CmbName() const;   // BaseName + ".CMB"
};

/// Reads a case folder; throws std::runtime_error with the line at fault.
Scenario LoadCase(const std::string& name);

/// forces[b][g][l] of a CSV file (rows bar,case,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2), as num / 2^16.
using Forces = std::vector<std::array<std::array<std::int64_t, 9>, kGroups + 1>>;
Forces ReadForcesCsv(const std::string& path);

/// The model of the run the case describes, with the forces of its frames' CSV files.
RunModel BuildModel(const Scenario& scenario, const std::string& workDir);

/// A fresh temporary directory under TMPDIR, removed again when the test ends (a failed test's
/// is kept, its path printed, when VORTAN_KEEP_TEST_DIRS is set).
class TempDir {
 public:
  explicit TempDir(const std::string& tag);
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// The six bytes of a small integer.
std::string Real6OfInteger(long n);
/// A result file of records 0 to bars: bar b, group g, load case l holds b + 10 g - l.
std::string ResultFile(int bars);
/// A marked frame data file (PORTICO DE TESTE, PRJ01, PORT-A) of these counts.
std::string DataFile(int bars, int loadCases, const std::string& end = "\r\n");

/// The files of the example work directory shipped in examples/, relative to it; CopyExample
/// copies them, and nothing else the folder may hold (the outputs of a run made there, say),
/// into destination (which becomes the example's folder: CONFIG.KT, work/, ...).
const std::vector<std::string>& ExampleFiles();
void CopyExample(const std::string& destination);

/// Writes CONFIG.KT in root naming root/home and root/work, and creates both.
void WriteConfig(const std::string& root, bool lfOnly);

/// The result file a CSV file makes: NAME.csv makes NAME.F3F, and NAME.EXT.csv makes
/// NAME.EXT (a result file whose extension is written otherwise, such as pORT1.f3F).
std::string ResultFileNameOf(const std::string& csvName);

/// Runs vortan-records make for every .csv of workDir (see ResultFileNameOf). Returns an
/// error text, empty when all went well and every file holds the CSV's values.
std::string MakeResultFiles(const std::string& workDir);

/// The file with this name in dir whatever its case, or empty.
std::string FindCaseBlind(const std::string& dir, const std::string& name);

/// Every path under a root, relative to it, with its kind, mode and contents (FIFOs and
/// sockets by kind alone: reading one would wait).
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const std::filesystem::path& root);
/// The paths created, changed or removed between two snapshots.
std::set<std::string> Changes(const Tree& before, const Tree& after);

/// The run-time error numbers ("106") of a batch log's own lines, outside its logged
/// screens, that hold only the message "Runtime error NNN at SSSS:OOOO.".
std::vector<std::string> ErrorNumbers(const std::string& log);

/// The line vortan-comb ends a run with on standard error, given what it did write there:
/// after run-time error N, "vortan-comb: error N: " and its meaning (not compared: the line
/// written is taken when it begins so and is one line); when the keys ran out, "vortan-comb:
/// input ended at a question"; otherwise the files written, as the absolute paths given, the
/// listing first ("vortan-comb: wrote A and B"); nothing after a cancel (which has a line of its own).
std::string ExpectedClosingLine(const std::string& stderrBytes, std::optional<int> error, bool inputEnds,
                                std::vector<std::string> written);

/// The screens of a batch log, each as its rows.
std::vector<std::vector<std::string>> LoggedScreens(const std::string& log);

/// Bytes shown readably: control characters as \r, \n, \f, \b, \e or \xNN.
std::string Escaped(std::string_view bytes);
/// Empty when equal; otherwise where the texts first differ, line by line.
std::string DiffListing(const std::string& expected, const std::string& actual);
/// Empty when equal; otherwise the first differing six-byte slot of a combined result file.
std::string DiffCombined(const std::string& expected, const std::string& actual);
/// Whether text holds the message "Runtime error NNN at SSSS:OOOO." for this error number
/// (NNN three digits, SSSS and OOOO four upper-case hexadecimal digits each).
bool HasRunTimeErrorMessage(std::string_view text, int number);
/// The listing with the date of its project lines replaced by "<DATE>"; the date must have
/// the form dd/mm/yy or dd/mm/yyy.
std::string MaskDate(const std::string& listing);
/// The date of the listing's first project line ("05/09/89", "01/03/100"), empty when it
/// holds none.
std::string ListingDate(const std::string& listing);

}  // namespace e2e
