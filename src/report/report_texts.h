#pragma once
// Every text of the report, one table per language: Portuguese by default, English with
// --lang en. Numbers are written with a decimal point in both.
namespace vortan::report {

enum class Language { Portuguese, English };

struct Texts {
  const char* subject;  ///< the kind of report, the PDF's subject
  const char* reportTitle;
  const char* projectCode;
  const char* frames;
  const char* filesRead;
  const char* file;
  const char* bytes;
  const char* modified;
  const char* date;
  const char* version;
  const char* engineer;
  const char* engineerName;
  const char* registration;
  const char* signature;
  const char* page;  ///< "page %d of %d" is page + " " + i + " " + of + " " + n
  const char* of;
  const char* noTitle;
  // Basis of design
  const char* basis;
  const char* code;
  const char* noRules;
  const char* rulesFile;
  const char* statement;
  const char* rulesSource;
  const char* factorName;
  const char* source;
  const char* limitStates;
  const char* statesFromLegend;
  const char* statesUntold;
  const char* combinationsIn;
  const char* factors;
  const char* factorsFromLegend;
  const char* convention;
  const char* conventionText;
  const char* conventionEnd;
  const char* conventionEndsOnJoint;
  const char* geometry;
  const char* units;
  const char* noUnits;
  // Load cases
  const char* loadCases;
  const char* frame;
  const char* number;
  const char* name;
  const char* category;
  const char* permanent;
  const char* notCombined;
  const char* namedByNumber;
  // Combinations
  const char* combinations;
  const char* combination;
  const char* group;
  const char* formula;
  const char* factorGrid;
  const char* noLegend;
  // Envelopes
  const char* envelopes;
  const char* envelopeOf;
  const char* allCombinations;
  const char* barGroup;
  const char* bar;
  const char* end;
  const char* force;
  const char* max;
  const char* min;
  const char* comb;
  const char* value;
  const char* extremesOf;
  const char* wholeStructure;
  const char* chart;
  const char* chartBars;
  // Governing combinations
  const char* governing;
  const char* governs;
  const char* extremes;
  const char* governNone;
  const char* everyGoverns;
  const char* againstCode;
  const char* filesValue;
  const char* codeValue;
  const char* gap;
  const char* lacks;
};

const Texts& TextsFor(Language language);

}  // namespace vortan::report
