// The accounts of a register on PostgreSQL as the server's own roles: a group role for each of
// 管理员, 操作员 and 只读 holding what it may do on the tables, every person a login role in one
// group, and the functions through which a 管理员 keeps them. The functions run as the register's
// owner (who may make roles) and are made safe as the history's are: a fixed search path with
// pg_temp last, names quoted by format(), only the register's own accounts touched (a role made
// elsewhere, one that may make roles or a superuser is refused), no EXECUTE for PUBLIC.
#include "core/engine/postgres/postgresaccounts.h"

#include "core/accounts.h"
#include "core/schema.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
// Turns a name into a double-quoted SQL identifier, doubling each quote inside it: a"b becomes
// "a""b". Quoting also keeps capitals, which PostgreSQL would otherwise fold to lower case, so the
// role created is the very name that is looked up in pg_roles.
QString quotedName(const QString &name)
{
    // replace() changes the string it is called on, so it works on a copy and the caller's name
    // stays as it was.
    QString n = name;
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Turns a text into a single-quoted SQL string, doubling each apostrophe: it's becomes 'it''s'. It
// is for values; a name that stands as an identifier goes through quotedName() instead.
QString literal(const QString &text)
{
    QString t = text;
    return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// The columns of a table everybody may read: all but its secret ones, with its key.
QString readableColumns(const TableSchema &table)
{
    // The key is put first here and skipped in the loop, so it appears once even where the table
    // lists it among its columns. With key K, columns A and B, and B secret, the result is "K, A".
    // The list feeds a column GRANT, so a group holding only that cannot SELECT * from a table
    // with secret columns, and a new column left out of the secret list becomes readable at the
    // next run.
    QStringList columns{table.serverKey};
    for (const QString &c : table.columns)
        if (!table.secret.contains(c) && c != table.serverKey)
            columns << c;
    return columns.join(QLatin1String(", "));
}

// The group names as identifiers, ready to stand after TO or FROM in a GRANT or REVOKE. AccountSql
// holds the same names as string literals; the two forms cannot be swapped.
struct Groups {
    QString admin, operators, readers; // quoted
    QString all() const { return QStringList{admin, operators, readers}.join(QLatin1String(", ")); }
};

// The names the SQL of the account functions is written with: the schema, the accounts table and
// its columns, the group roles and the role names, all as SQL literals or quoted where they go.
struct AccountSql {
    // Prepares the pieces that the statements below splice in. The order of the assignments
    // matters: owner is built from y, and lastAdmin from y, js, admin and ty. The schema must come
    // in already quoted where it needs quotes, as it is pasted in unchanged, and groupNames must
    // hold three names in the order of serverGroupNames().
    AccountSql(const QString &schemaName, const QStringList &groupNames) : schema(schemaName)
    {
        // pg_temp has to be named to be searched last: left out of the path, PostgreSQL would look
        // for tables in the session's temporary schema first.
        path = QStringLiteral("SET search_path = pg_catalog, %1, pg_temp").arg(schema);
        y = schema + QLatin1String(".") + accountTable().name;
        zh = columnName(AccountColumn::Account);
        xm = columnName(AccountColumn::Name);
        js = columnName(AccountColumn::Role);
        ty = columnName(AccountColumn::Disabled);
        gm = columnName(AccountColumn::MustChange);
        mm = columnName(AccountColumn::PasswordHash);
        ga = literal(groupNames[0]);
        go = literal(groupNames[1]);
        gr = literal(groupNames[2]);
        // These must be the very texts kept in the role column, since kavro_account_group compares
        // against them and lastAdmin counts the rows that hold them.
        admin = literal(roleName(Role::Admin));
        op = literal(roleName(Role::Operator));
        ro = literal(roleName(Role::ReadOnly));
        // Who owns the register's tables counts as a 管理员 without being in the group.
        owner = QStringLiteral("(SELECT c.relowner FROM pg_catalog.pg_class c WHERE c.oid = '%1'::pg_catalog.regclass)")
                    .arg(y);
        // No enabled 管理员 left: refused, nothing changed.
        lastAdmin =
            QStringLiteral("  IF NOT EXISTS (SELECT FROM %1 WHERE %2 = %3 AND coalesce(%4, '') = '') THEN\n"
                           "    RAISE EXCEPTION 'no enabled 管理员 would be left' USING ERRCODE = 'check_violation';\n"
                           "  END IF;\n")
                .arg(y, js, admin, ty);
    }

    // Who the session is and which group a role's accounts are in.
    QStringList sessionFunctions() const
    {
        // kavro_session_role asks about session_user, the role that logged in, because inside a
        // SECURITY DEFINER function current_user is the function's owner. The first matching
        // branch wins, so someone in both the admin and the operator group counts as 管理员. A
        // session in none of the groups, and not a member of the owner, gets NULL.
        QStringList out;
        out << QStringLiteral("CREATE OR REPLACE FUNCTION %1.kavro_session_role() RETURNS text LANGUAGE sql STABLE %2 "
                              "AS $f$\n"
                              "  SELECT CASE WHEN pg_catalog.pg_has_role(session_user, %3, 'MEMBER') OR "
                              "pg_catalog.pg_has_role(session_user, %4, 'MEMBER') THEN %5 "
                              "WHEN pg_catalog.pg_has_role(session_user, %6, 'MEMBER') THEN %7 "
                              "WHEN pg_catalog.pg_has_role(session_user, %8, 'MEMBER') THEN %9 END\n"
                              "$f$")
                   .arg(schema, path, ga, owner, admin, go, op, gr, ro);
        // Maps a stored role name to its group role. An unknown name falls through the CASE to
        // NULL, which kavro_account_add and kavro_account_role test to refuse it. It reads no
        // table, so it can be IMMUTABLE; the group names are fixed in its body when it is created.
        out << QStringLiteral("CREATE OR REPLACE FUNCTION %1.kavro_account_group(p_role text) RETURNS name "
                              "LANGUAGE sql IMMUTABLE %2 AS $f$\n"
                              "  SELECT (CASE p_role WHEN %3 THEN %4 WHEN %5 THEN %6 WHEN %7 THEN %8 END)::name\n"
                              "$f$")
                   .arg(schema, path, admin, ga, op, go, ro, gr);
        // The caller keeps accounts only as a 管理员; the account named must be one of the register's
        // own: a role not made yet, or one in a group and nothing more.
        out << QStringLiteral(
                   "CREATE OR REPLACE FUNCTION %1.kavro_account_check(p_account text) RETURNS boolean "
                   "LANGUAGE plpgsql SECURITY DEFINER %2 AS $f$\n"
                   "DECLARE r pg_catalog.pg_roles;\n"
                   "BEGIN\n"
                   "  IF NOT (pg_catalog.pg_has_role(session_user, %3, 'MEMBER') OR "
                   "pg_catalog.pg_has_role(session_user, %4, 'MEMBER')) THEN\n"
                   "    RAISE EXCEPTION 'only a 管理员 may keep the accounts' USING ERRCODE = "
                   "'insufficient_privilege';\n"
                   "  END IF;\n"
                   "  SELECT * INTO r FROM pg_catalog.pg_roles WHERE rolname = p_account;\n"
                   "  IF NOT FOUND THEN RETURN false; END IF;\n"
                   "  IF r.rolsuper OR r.rolcreaterole OR r.rolcreatedb OR NOT (pg_catalog.pg_has_role(r.oid, %3, "
                   "'MEMBER') "
                   "OR pg_catalog.pg_has_role(r.oid, %5, 'MEMBER') OR pg_catalog.pg_has_role(r.oid, %6, 'MEMBER')) OR "
                   "pg_catalog.pg_has_role(r.oid, %4, 'MEMBER') THEN\n"
                   "    RAISE EXCEPTION 'the role % is not one of this register''s accounts', p_account "
                   "USING ERRCODE = 'insufficient_privilege';\n"
                   "  END IF;\n"
                   "  RETURN true;\n"
                   "END\n"
                   "$f$")
                   .arg(schema, path, ga, owner, go, gr);
        // kavro_account_check has three outcomes for its callers: an exception when the caller or
        // the named role is refused, false when no such role exists yet, true when the role may be
        // altered. Membership in the table owner's role also refuses a role, and as a role counts
        // as a member of itself, the owner cannot be changed this way.
        return out;
    }

    // Adding and changing accounts, for a 管理员.
    QStringList accountFunctions() const
    {
        QStringList out;
        out << QStringLiteral(
                   "CREATE OR REPLACE FUNCTION %1.kavro_account_add(p_account text, p_name text, p_role text, "
                   "p_verifier text, p_must_change boolean, p_hash text) RETURNS void LANGUAGE plpgsql SECURITY "
                   "DEFINER %2 "
                   "AS "
                   "$f$\n"
                   "BEGIN\n"
                   "  PERFORM %1.kavro_account_check('');\n"
                   "  IF %1.kavro_account_group(p_role) IS NULL THEN\n"
                   "    RAISE EXCEPTION 'no such role: %', p_role USING ERRCODE = 'invalid_parameter_value';\n"
                   "  END IF;\n"
                   "  IF EXISTS (SELECT FROM %3 WHERE %4 = p_account) OR "
                   "EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = p_account) THEN\n"
                   "    RAISE EXCEPTION 'the account % exists', p_account USING ERRCODE = 'unique_violation';\n"
                   "  END IF;\n"
                   "  EXECUTE pg_catalog.format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', p_account, p_verifier, "
                   "%1.kavro_account_group(p_role));\n"
                   "  INSERT INTO %3 (%4, %5, %6, %7, %8, %9) VALUES (p_account, coalesce(p_name, ''), p_role, '', "
                   "CASE WHEN p_must_change THEN '1' ELSE '' END, coalesce(p_hash, ''));\n"
                   "END\n"
                   "$f$")
                   .arg(schema, path, y, zh, xm, js, ty, gm, mm);
        // A password set anew; an account of the register that is no role yet (an administrator the
        // register had before) becomes one here.
        out << QStringLiteral(
                   "CREATE OR REPLACE FUNCTION %1.kavro_account_password(p_account text, p_verifier text, "
                   "p_must_change boolean, p_hash text) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER %2 AS $f$\n"
                   "DECLARE v_role text; v_off boolean;\n"
                   "BEGIN\n"
                   "  SELECT %4, coalesce(%5, '') <> '' INTO v_role, v_off FROM %3 WHERE %6 = p_account;\n"
                   "  IF NOT FOUND THEN PERFORM %1.kavro_account_check(''); RETURN false; END IF;\n"
                   "  IF %1.kavro_account_check(p_account) THEN\n"
                   "    EXECUTE pg_catalog.format('ALTER ROLE %I PASSWORD %L', p_account, p_verifier);\n"
                   "  ELSE\n"
                   "    EXECUTE pg_catalog.format('CREATE ROLE %I %s PASSWORD %L IN ROLE %I', p_account, "
                   "CASE WHEN v_off THEN 'NOLOGIN' ELSE 'LOGIN' END, p_verifier, "
                   "coalesce(%1.kavro_account_group(v_role), %9));\n"
                   "  END IF;\n"
                   "  UPDATE %3 SET %7 = CASE WHEN p_must_change THEN '1' ELSE '' END, %8 = coalesce(p_hash, '') "
                   "WHERE %6 = p_account;\n"
                   "  RETURN true;\n"
                   "END\n"
                   "$f$")
                   .arg(schema, path, y, js, ty, zh, gm, mm, gr);
        // The role is taken out of all three groups before it joins the new one, so it never keeps
        // the rights of its old group; revoking a membership it lacks only gives a warning. An
        // account with no server role yet has just its row changed, and kavro_account_password
        // later reads that row to choose the group. The lastAdmin check must follow the UPDATE,
        // since it counts the table as it stands after the change.
        out << QStringLiteral(
                   "CREATE OR REPLACE FUNCTION %1.kavro_account_role(p_account text, p_role text) RETURNS boolean "
                   "LANGUAGE plpgsql SECURITY DEFINER %2 AS $f$\n"
                   "BEGIN\n"
                   "  IF %1.kavro_account_group(p_role) IS NULL THEN\n"
                   "    RAISE EXCEPTION 'no such role: %', p_role USING ERRCODE = 'invalid_parameter_value';\n"
                   "  END IF;\n"
                   "  IF %1.kavro_account_check(p_account) THEN\n"
                   "    EXECUTE pg_catalog.format('REVOKE %I, %I, %I FROM %I', %5, %6, %7, p_account);\n"
                   "    EXECUTE pg_catalog.format('GRANT %I TO %I', %1.kavro_account_group(p_role), p_account);\n"
                   "  END IF;\n"
                   "  UPDATE %3 SET %4 = p_role WHERE %8 = p_account;\n"
                   "  IF NOT FOUND THEN RETURN false; END IF;\n"
                   "%9"
                   "  RETURN true;\n"
                   "END\n"
                   "$f$")
                   .arg(schema, path, y, js, ga, go, gr, zh, lastAdmin);
        // The login right and the row change together. For an account with no server role yet only
        // the row is marked, and kavro_account_password then creates the role with NOLOGIN. With
        // two enabled 管理员, disabling the first passes because the second is still counted;
        // disabling the second finds none left, and the exception undoes both the ALTER ROLE and
        // the UPDATE. The register's owner is not counted unless it has such a row.
        out << QStringLiteral("CREATE OR REPLACE FUNCTION %1.kavro_account_disable(p_account text, p_disabled boolean) "
                              "RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER %2 AS $f$\n"
                              "BEGIN\n"
                              "  IF %1.kavro_account_check(p_account) THEN\n"
                              "    EXECUTE pg_catalog.format('ALTER ROLE %I %s', p_account, "
                              "CASE WHEN p_disabled THEN 'NOLOGIN' ELSE 'LOGIN' END);\n"
                              "  END IF;\n"
                              "  UPDATE %3 SET %4 = CASE WHEN p_disabled THEN '1' ELSE '' END WHERE %5 = p_account;\n"
                              "  IF NOT FOUND THEN RETURN false; END IF;\n"
                              "%6"
                              "  RETURN true;\n"
                              "END\n"
                              "$f$")
                   .arg(schema, path, y, ty, zh, lastAdmin);
        // One's own password: the session's role, whoever it is, and nobody else's.
        return out;
    }

    // A person's own password, and what follows a customer renamed.
    QStringList ownFunctions() const
    {
        // Statements that do not need the caller to be a 管理员. kavro_own_password calls
        // kavro_account_check_own, which is created after it; that works because PL/pgSQL looks up
        // the names in a body when it runs, not when it is created.
        QStringList out;
        // The account is taken from session_user and not from a parameter, so a caller has no way
        // to name another one. The register's owner is let through by name, because
        // kavro_account_check_own refuses a role that may make roles. Setting the password also
        // clears the mark that it must be changed; for an owner without a row in the accounts
        // table the UPDATE simply touches nothing.
        out << QStringLiteral(
                   "CREATE OR REPLACE FUNCTION %1.kavro_own_password(p_verifier text, p_hash text) RETURNS void "
                   "LANGUAGE plpgsql SECURITY DEFINER %2 AS $f$\n"
                   "BEGIN\n"
                   "  IF session_user <> %5::name AND NOT %1.kavro_account_check_own() THEN\n"
                   "    RAISE EXCEPTION 'the role % is not one of this register''s accounts', session_user "
                   "USING ERRCODE = 'insufficient_privilege';\n"
                   "  END IF;\n"
                   "  EXECUTE pg_catalog.format('ALTER ROLE %I PASSWORD %L', session_user, p_verifier);\n"
                   "  UPDATE %3 SET %4 = '', %7 = coalesce(p_hash, '') WHERE %6 = session_user;\n"
                   "END\n"
                   "$f$")
                   .arg(schema, path, y, gm,
                        QStringLiteral("(SELECT rolname FROM pg_catalog.pg_roles WHERE oid = %1)").arg(owner), zh, mm);
        // Looks at the session's own role and raises nothing, leaving the refusal to
        // kavro_own_password. It does not require a 管理员, which is why kavro_account_check cannot
        // serve here.
        out << QStringLiteral(
                   "CREATE OR REPLACE FUNCTION %1.kavro_account_check_own() RETURNS boolean LANGUAGE sql STABLE "
                   "SECURITY DEFINER %2 AS $f$\n"
                   "  SELECT NOT r.rolsuper AND NOT r.rolcreaterole AND (pg_catalog.pg_has_role(r.oid, %3, 'MEMBER') "
                   "OR "
                   "pg_catalog.pg_has_role(r.oid, %4, 'MEMBER') OR pg_catalog.pg_has_role(r.oid, %5, 'MEMBER')) "
                   "FROM pg_catalog.pg_roles r WHERE r.rolname = session_user\n"
                   "$f$")
                   .arg(schema, path, ga, go, gr);
        // IS DISTINCT FROM compares the values and treats null as a value: an operator's UPDATE
        // that sets the name to what it already was passes, one that changes it is refused. It
        // must be a BEFORE trigger returning NEW, as returning null there would silently skip the
        // row.
        out << QStringLiteral("CREATE OR REPLACE FUNCTION %1.kavro_kehu_rename() RETURNS trigger LANGUAGE plpgsql "
                              "SECURITY DEFINER %2 AS $f$\n"
                              "BEGIN\n"
                              "  IF NEW.%3 IS DISTINCT FROM OLD.%3 AND %1.kavro_session_role() IN (%4, %5) THEN\n"
                              "    RAISE EXCEPTION 'only a 管理员 may rename a customer' USING ERRCODE = "
                              "'insufficient_privilege';\n"
                              "  END IF;\n"
                              "  RETURN NEW;\n"
                              "END\n"
                              "$f$")
                   .arg(schema, path, columnName(CustomerColumn::Name), op, ro);
        // Dropped first because a plain CREATE TRIGGER fails when the name exists, and these
        // statements run again at an upgrade. The trigger function must be created before this
        // point.
        out << QStringLiteral("DROP TRIGGER IF EXISTS %1_rename ON %1").arg(customerTable().name)
            << QStringLiteral("CREATE TRIGGER %1_rename BEFORE UPDATE ON %1 FOR EACH ROW EXECUTE FUNCTION "
                              "%2.kavro_kehu_rename()")
                   .arg(customerTable().name, schema);
        return out;
    }

    // y is the accounts table with its schema; zh to mm are bare column names; ga to ro are quoted
    // literals; owner is a subquery giving the owner's oid, and lastAdmin a block of PL/pgSQL for
    // the end of a function body. The strings are spliced in by arg(), so the form of each one
    // must suit the place it goes to.
    QString schema, path, y, zh, xm, js, ty, gm, mm, ga, go, gr, admin, op, ro, owner, lastAdmin;
};

// The session functions come first and the trigger last, after the function it runs. PostgreSQL
// checks the body of a LANGUAGE sql function when it is created, so the accounts table that
// kavro_session_role names must already exist.
QStringList functionStatements(const QString &schema, const QStringList &groupNames)
{
    const AccountSql sql(schema, groupNames);
    return sql.sessionFunctions() << sql.accountFunctions() << sql.ownFunctions();
}
} // namespace

// Roles belong to the whole server and not to one database, so the database's name keeps the
// groups of two registers apart: for a database named stock they are stock_admin, stock_operator
// and stock_readonly. Callers pick the names by position, so the order must not change.
QStringList serverGroupNames(const QString &database)
{
    return {database + QLatin1String("_admin"), database + QLatin1String("_operator"),
            database + QLatin1String("_readonly")};
}

// Collects all the statements first, then runs them in order. The register's tables and the
// function kavro_mark_restored must exist beforehand, because the grants name them. It can be run
// again: missing groups are made, rights are reset and functions replaced. It starts no
// transaction itself, so whether the statements before a failure are undone depends on the caller.
bool addServerAccounts(QSqlDatabase &db, const QString &schema, QStringList *changed, QString *error)
{
    QSqlQuery who(db);
    if (!who.exec(QStringLiteral("SELECT current_database(), current_user, rolsuper OR rolcreaterole "
                                 "FROM pg_catalog.pg_roles WHERE rolname = current_user")) ||
        !who.next()) {
        *error = who.lastError().text();
        return false;
    }
    const QString database = who.value(0).toString(), me = who.value(1).toString();
    // This counts as success, not as an error: no statement has run yet, and the message in
    // changed is the only sign that the accounts are not server roles.
    if (!who.value(2).toBool()) {
        *changed << QStringLiteral("no PostgreSQL roles for the accounts: the role %1 may not make roles. As a "
                                   "superuser: ALTER ROLE %2 CREATEROLE; then kavro-db upgrade again")
                        .arg(me, quotedName(me));
        return true;
    }
    const QStringList names = serverGroupNames(database);
    const Groups g{quotedName(names[0]), quotedName(names[1]), quotedName(names[2])};
    QStringList statements;
    bool made = false;
    // CREATE ROLE has no IF NOT EXISTS, so each group is looked up first and only a missing one is
    // created. The lookup compares the plain name as a bound value, while the CREATE ROLE needs it
    // quoted.
    for (const QString &name : names) {
        QSqlQuery has(db);
        has.prepare(QStringLiteral("SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = ?"));
        has.addBindValue(name);
        if (!has.exec()) {
            *error = has.lastError().text();
            return false;
        }
        if (has.next())
            continue;
        // NOLOGIN, since a group only carries rights; people log in with their own role, which is
        // a member of it.
        statements << QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(quotedName(name));
        made = true;
    }
    const TableSchema &servers = serverTable(), &customers = customerTable(), &admins = adminTable(),
                      &accounts = accountTable(), &throttle = throttleTable();
    const QString all = g.all();
    // Each table that gets a grant below has to be in this list. REVOKE ALL on a table also takes
    // back rights given on single columns, so a column that has become secret is no longer
    // readable after the next run; a table left out would keep its old rights.
    const QString tables =
        QStringList{servers.name, customers.name, admins.name, historyTable().name, accounts.name, throttle.name}.join(
            QLatin1String(", "));
    // Every right said again from nothing, so that an upgrade leaves exactly these.
    statements
        << QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(tables, all)
        << QStringLiteral("GRANT SELECT ON %1, %2, %3, %4 TO %5")
               .arg(servers.name, customers.name, historyTable().name, throttle.name, all)
        << QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1, %2, %3 TO %4")
               .arg(servers.name, customers.name, admins.name, g.admin)
        << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(accounts.name, g.admin)
        << QStringLiteral("GRANT UPDATE (%1) ON %2 TO %3").arg(columnName(AccountColumn::Name), accounts.name, g.admin)
        << QStringLiteral("GRANT SELECT (%1) ON %2 TO %3, %4")
               .arg(readableColumns(admins), admins.name, g.operators, g.readers)
        << QStringLiteral("GRANT SELECT (%1) ON %2 TO %3, %4")
               .arg(readableColumns(accounts), accounts.name, g.operators, g.readers)
        << QStringLiteral("GRANT INSERT, UPDATE, DELETE ON %1 TO %2").arg(servers.name, g.operators)
        // An operator adds customers and changes their contact; a rename (refused by the
        // trigger below) or a deletion is a 管理员's. The right to update the whole table
        // is what the lock of an import needs.
        << QStringLiteral("GRANT INSERT, UPDATE ON %1 TO %2").arg(customers.name, g.operators)
        << QStringLiteral("GRANT EXECUTE ON FUNCTION %1.kavro_mark_restored(bigint[]) TO %2, %3")
               .arg(schema, g.admin, g.operators);
    // Added after the CREATE ROLE statements and before the REVOKE and GRANT EXECUTE statements,
    // which fail if a function does not exist yet.
    statements << functionStatements(schema, names);
    // PostgreSQL finds a function by its name and argument types, so each entry must match its
    // CREATE statement exactly: a changed parameter there needs the same change here. The order
    // counts too, as a slice of this list is taken by position further down.
    const QStringList functions{QStringLiteral("kavro_session_role()"),
                                QStringLiteral("kavro_account_group(text)"),
                                QStringLiteral("kavro_account_check(text)"),
                                QStringLiteral("kavro_account_check_own()"),
                                QStringLiteral("kavro_account_add(text, text, text, text, boolean, text)"),
                                QStringLiteral("kavro_account_password(text, text, boolean, text)"),
                                QStringLiteral("kavro_account_role(text, text)"),
                                QStringLiteral("kavro_account_disable(text, boolean)"),
                                QStringLiteral("kavro_own_password(text, text)"),
                                QStringLiteral("kavro_kehu_rename()")};
    // PostgreSQL lets PUBLIC execute a new function unless told otherwise, so a function missing
    // from the list would stay open to every role. The helpers that get no grant afterwards still
    // work, because the SECURITY DEFINER functions that call them run as their owner.
    for (const QString &f : functions)
        statements << QStringLiteral("REVOKE ALL ON FUNCTION %1.%2 FROM PUBLIC").arg(schema, f);
    // Any session may ask for its role: the function takes no argument and answers only about
    // session_user.
    statements << QStringLiteral("GRANT EXECUTE ON FUNCTION %1.kavro_session_role() TO PUBLIC").arg(schema);
    // Entries 4 to 7 counted from 0: add, password, role and disable. An entry inserted before
    // them would shift the slice and grant the wrong functions. Each of the four also calls
    // kavro_account_check, so the caller is tested inside the function as well as by this grant.
    for (const QString &f : functions.mid(4, 4))
        statements << QStringLiteral("GRANT EXECUTE ON FUNCTION %1.%2 TO %3").arg(schema, f, g.admin);
    // All three groups need this one, since a person of any role may change their own password.
    // The owner needs no grant for a function it owns.
    statements << QStringLiteral("GRANT EXECUTE ON FUNCTION %1.kavro_own_password(text, text) TO %2").arg(schema, all);
    // The order is part of the design: groups, then table rights, then functions, then the rights
    // on those. The first failure ends the run with the server's message in error.
    for (const QString &s : statements) {
        QSqlQuery q(db);
        if (!q.exec(s)) {
            *error = q.lastError().text();
            return false;
        }
    }
    // Reported only when at least one group was created. A later run that just resets the rights
    // and replaces the functions adds nothing to changed.
    if (made)
        *changed << QStringLiteral(
                        "the accounts as PostgreSQL roles in the groups %1, %2 and %3 (管理员, 操作员, 只读)")
                        .arg(names[0], names[1], names[2]);
    return true;
}
