#pragma once
// Fixtures shared by the protocol tests: the protocol of the golden PRT file, table comparison,
// and files that grow the way a stimulus program appends to them.

#include "protocol/ProtocolCondition.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

// The protocol that tests/protocol/data/RunProtocol.prt holds.
ProtocolTable goldenRunProtocol();
QByteArray readTestData(const QString& name);

void expectSameConditions(const std::vector<ProtocolCondition>& actual, const std::vector<ProtocolCondition>& expected,
                          bool withResponses);
void expectSameTable(const ProtocolTable& actual, const ProtocolTable& expected, bool withResponses);

// The header of the TDAT stream of the run "FacesRun" (conditions Rest and Faces) up to its run
// start, with or without the table of its one contrast, FacesVsRest.
QByteArray facesRunTdatHeader(bool withContrastTable);

// Appends bytes to a file, as another program does.
void appendToFile(const QString& path, const QByteArray& bytes);
QByteArray withCrLf(const QByteArray& text);
// The condition has exactly these (from, to) intervals.
void expectIntervals(const ProtocolCondition& condition, const std::vector<std::pair<int, int>>& intervals);

struct EditorProtocol;
// Reads a PRT file the editor wrote with the project's document reader and with the independent
// script tests/protocol/reference/check_editor_prt.py, and expects both to give back the protocol.
void expectEditorPrtReadsBack(const QString& path, const EditorProtocol& protocol);
