#pragma once

#include "core/engine/schemaddl.h"

#include <QString>
#include <QStringList>
#include <memory>

struct pg_conn;

// A RecordWriter that sends the records by COPY on the connection (see copywriter.cpp).
std::unique_ptr<RecordWriter> copyWriterOn(pg_conn *conn, const QString &table, const QStringList &columns);
