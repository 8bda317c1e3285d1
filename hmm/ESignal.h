// Reader of Esignal headers: the preamble and the typed field list in the
// EDR (big-endian), native and ASCII encodings, with the field look-ups.
// Records are made with the system allocator; every allocation writes one
// trace line to standard output.
#pragma once

#include <cstdint>
#include <cstdio>

enum EsignalType : short {
  NO_TYPE = 1, ARRAY, DOUBLE, FLOAT, LONG, ULONG, SHORT, USHORT, SCHAR, UCHAR, BOOL,
  DOUBLE_COMPLEX, FLOAT_COMPLEX, LONG_COMPLEX, SHORT_COMPLEX, SCHAR_COMPLEX, CHAR, WCHAR
};

enum EsignalOccurrence : short { GLOBAL = 1, REQUIRED, OPTIONAL, VIRTUAL, INCLUDED };

// Architecture codes returned by ReadEsignalFieldHeader.
enum { ESIG_UNKNOWN = 0, ESIG_EDR1 = 1, ESIG_EDR2 = 2, ESIG_NATIVE = 3, ESIG_ASCII = 4 };

struct FieldSpec;
using FieldList = FieldSpec**;  // null-terminated

struct FieldSpec {
  short type = 0;
  short rank = 0;
  int64_t* dim = nullptr;
  short occurrence = REQUIRED;
  char* name = nullptr;
  FieldList subfields = nullptr;
  char* units = nullptr;
  double scale = 1.0;
  double offset = 0.0;
  char** axis_names = nullptr;
  void* data = nullptr;
  short present = 1;
  char* fullname = nullptr;
};

// Element of an ARRAY field.
struct EsignalArray {
  short type = 0;
  short rank = 0;
  int64_t* dim = nullptr;
  void* data = nullptr;
};

int EsignalTypeCode(const char* name);
const char* EsignalTypeName(int code);
long EsignalTypeSize(int code);

FieldList ReadEsignalFieldHeader(char** version, int* arch, int64_t* preambleSize,
                                 int64_t* headerSize, int64_t* recordSize, FILE* file);
int ReadEsignalPreamble(char** version, char** arch, int64_t* preambleSize, int64_t* headerSize,
                        int64_t* recordSize, FILE* file);
int ReadAsciiFieldList(FieldList* list, FILE* file);
int ReadEdrFieldList(FieldList* list, FILE* file, int longLong);
int ReadNativeFieldList(FieldList* list, FILE* file);
int ReadAsciiData(FieldSpec* field, FILE* file);
int ReadEdrData(FieldSpec* field, FILE* file, int longLong);
int ReadNativeData(FieldSpec* field, FILE* file);

FieldSpec* FindFieldByName(const char* name, FieldList list);
FieldList RecordFieldOrder(FieldList list);
FieldSpec* NewFieldSpec(int type, int rank);
int AddField(FieldList* list, FieldSpec* field);
int AddSubfield(FieldSpec* parent, FieldSpec* field);
void FreeFieldSpec(FieldSpec* spec);
void FreeFieldList(FieldList list);
long FieldElementCount(const FieldSpec* spec);
