#include "storage/schema.h"

namespace backend {

namespace {

// Version 1: the whole first schema.
const char *const kVersion1 = R"SQL(
CREATE TABLE settings (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE salespeople (
  id {ID},
  name TEXT NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT ''
);
CREATE TABLE dealers (
  carino {ID},
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  address1 TEXT NOT NULL DEFAULT '',
  address2 TEXT NOT NULL DEFAULT '',
  district TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  country TEXT NOT NULL DEFAULT 'TÜRKİYE',
  phone1 TEXT NOT NULL DEFAULT '',
  phone2 TEXT NOT NULL DEFAULT '',
  gsm TEXT NOT NULL DEFAULT '',
  fax1 TEXT NOT NULL DEFAULT '',
  fax2 TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  tax_office TEXT NOT NULL DEFAULT '',
  tax_number TEXT NOT NULL DEFAULT '',
  contact TEXT NOT NULL DEFAULT '',
  main_group TEXT NOT NULL DEFAULT '',
  sub_group TEXT NOT NULL DEFAULT '',
  special_code TEXT NOT NULL DEFAULT '',
  salesperson_id INTEGER REFERENCES salespeople(id),
  payment_days INTEGER NOT NULL DEFAULT 30,
  search_text TEXT NOT NULL DEFAULT ''
);
CREATE TABLE accounts (
  sirano {ID},
  username TEXT NOT NULL UNIQUE,
  password TEXT NOT NULL,
  user_type INTEGER NOT NULL CHECK (user_type BETWEEN 1 AND 4),
  active INTEGER NOT NULL DEFAULT 1,
  carino INTEGER REFERENCES dealers(carino),
  salesperson_id INTEGER REFERENCES salespeople(id),
  email TEXT NOT NULL DEFAULT '',
  computer_id TEXT UNIQUE,
  expected_version INTEGER
);
CREATE TABLE stock_items (
  stokno {ID},
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  other_name TEXT NOT NULL DEFAULT '',
  barcode TEXT NOT NULL,
  barcode_no INTEGER NOT NULL DEFAULT 0,
  oem_no TEXT NOT NULL DEFAULT '',
  oem1 TEXT NOT NULL DEFAULT '',
  oem2 TEXT NOT NULL DEFAULT '',
  oem3 TEXT NOT NULL DEFAULT '',
  oem4 TEXT NOT NULL DEFAULT '',
  manufacturer_code TEXT NOT NULL DEFAULT '',
  finish_code TEXT NOT NULL DEFAULT '',
  brand TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  main_group TEXT NOT NULL DEFAULT '',
  sub_group TEXT NOT NULL DEFAULT '',
  special_code TEXT NOT NULL DEFAULT '',
  unit TEXT NOT NULL DEFAULT 'ADET',
  list_price {REAL} NOT NULL,
  campaign_price {REAL} NOT NULL DEFAULT 0,
  disc1 {REAL} NOT NULL DEFAULT 0,
  disc2 {REAL} NOT NULL DEFAULT 0,
  disc3 {REAL} NOT NULL DEFAULT 0,
  disc4 {REAL} NOT NULL DEFAULT 0,
  vat_rate {REAL} NOT NULL DEFAULT 20,
  status1 INTEGER NOT NULL DEFAULT 1,
  status2 INTEGER NOT NULL DEFAULT 0,
  on_hand {REAL} NOT NULL DEFAULT 0,
  on_order {REAL} NOT NULL DEFAULT 0,
  has_picture INTEGER NOT NULL DEFAULT 0,
  is_new INTEGER NOT NULL DEFAULT 0,
  is_campaign INTEGER NOT NULL DEFAULT 0,
  search_text TEXT NOT NULL
);
CREATE INDEX stock_items_code ON stock_items(code);
CREATE INDEX stock_items_barcode ON stock_items(barcode);
CREATE INDEX stock_items_oem ON stock_items(oem_no);
CREATE TABLE basket_lines (
  sirano {ID},
  carino INTEGER NOT NULL REFERENCES dealers(carino),
  stokno INTEGER NOT NULL REFERENCES stock_items(stokno),
  barcode TEXT NOT NULL DEFAULT '',
  stock_name TEXT NOT NULL DEFAULT '',
  quantity {REAL} NOT NULL,
  vat_rate {REAL} NOT NULL,
  unit_price {REAL} NOT NULL,
  disc1 {REAL} NOT NULL DEFAULT 0,
  disc2 {REAL} NOT NULL DEFAULT 0,
  disc3 {REAL} NOT NULL DEFAULT 0,
  disc4 {REAL} NOT NULL DEFAULT 0,
  campaign INTEGER NOT NULL DEFAULT 0,
  giver_id INTEGER REFERENCES accounts(sirano),
  sec INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
);
CREATE INDEX basket_lines_dealer ON basket_lines(carino);
CREATE TABLE delivery_kinds (
  id {ID},
  name TEXT NOT NULL
);
CREATE TABLE cargo_kinds (
  id {ID},
  name TEXT NOT NULL
);
CREATE TABLE cargo_firms (
  sirano {ID},
  kind_id INTEGER NOT NULL REFERENCES cargo_kinds(id),
  name TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT ''
);
CREATE TABLE orders (
  sirano {ID},
  carino INTEGER NOT NULL REFERENCES dealers(carino),
  created_at TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 1,
  delivery_id INTEGER REFERENCES delivery_kinds(id),
  cargo_kind_id INTEGER REFERENCES cargo_kinds(id),
  cargo_firm_id INTEGER REFERENCES cargo_firms(sirano),
  message TEXT NOT NULL DEFAULT '',
  giver_id INTEGER REFERENCES accounts(sirano),
  our_message TEXT NOT NULL DEFAULT '',
  salesperson_note TEXT NOT NULL DEFAULT ''
);
CREATE INDEX orders_dealer ON orders(carino, created_at);
CREATE TABLE order_lines (
  sirano {ID},
  order_id INTEGER NOT NULL REFERENCES orders(sirano) ON DELETE CASCADE,
  stokno INTEGER NOT NULL REFERENCES stock_items(stokno),
  barcode TEXT NOT NULL DEFAULT '',
  stock_name TEXT NOT NULL DEFAULT '',
  quantity {REAL} NOT NULL,
  delivered {REAL} NOT NULL DEFAULT 0,
  cancelled {REAL} NOT NULL DEFAULT 0,
  first_price {REAL} NOT NULL,
  unit_price {REAL} NOT NULL,
  disc1 {REAL} NOT NULL DEFAULT 0,
  disc2 {REAL} NOT NULL DEFAULT 0,
  disc3 {REAL} NOT NULL DEFAULT 0,
  disc4 {REAL} NOT NULL DEFAULT 0,
  vat_rate {REAL} NOT NULL,
  campaign INTEGER NOT NULL DEFAULT 0,
  giver_id INTEGER REFERENCES accounts(sirano),
  basket_line INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX order_lines_order ON order_lines(order_id);
CREATE INDEX order_lines_stock ON order_lines(stokno);
CREATE TABLE account_movements (
  id {ID},
  carino INTEGER NOT NULL REFERENCES dealers(carino),
  doc_date TEXT NOT NULL,
  due_date TEXT NOT NULL,
  kind INTEGER NOT NULL,
  doc_no TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  debit {REAL} NOT NULL DEFAULT 0,
  credit {REAL} NOT NULL DEFAULT 0
);
CREATE INDEX account_movements_dealer ON account_movements(carino, doc_date);
CREATE TABLE invoice_lines (
  id {ID},
  movement_id INTEGER NOT NULL REFERENCES account_movements(id) ON DELETE CASCADE,
  stokno INTEGER REFERENCES stock_items(stokno),
  barcode TEXT NOT NULL DEFAULT '',
  stock_name TEXT NOT NULL DEFAULT '',
  quantity {REAL} NOT NULL,
  unit_price {REAL} NOT NULL,
  discount_rate {REAL} NOT NULL DEFAULT 0,
  vat_rate {REAL} NOT NULL
);
CREATE INDEX invoice_lines_movement ON invoice_lines(movement_id);
CREATE TABLE collections (
  movement_id INTEGER PRIMARY KEY REFERENCES account_movements(id) ON DELETE CASCADE,
  method TEXT NOT NULL,
  bank TEXT NOT NULL DEFAULT '',
  reference TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT ''
);
CREATE TABLE online_payments (
  sirano {ID},
  movement_id INTEGER NOT NULL UNIQUE REFERENCES account_movements(id) ON DELETE CASCADE,
  carino INTEGER NOT NULL REFERENCES dealers(carino),
  amount {REAL} NOT NULL,
  card_holder TEXT NOT NULL DEFAULT '',
  card_masked TEXT NOT NULL DEFAULT '',
  installments INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
);
CREATE TABLE opening_screens (
  id {ID},
  position INTEGER NOT NULL,
  title TEXT NOT NULL,
  search TEXT NOT NULL DEFAULT '',
  picture {BLOB},
  created_at TEXT NOT NULL
);
CREATE TABLE banners (
  slot INTEGER PRIMARY KEY,
  picture {BLOB} NOT NULL
);
CREATE TABLE outbox (
  id {ID},
  created_at TEXT NOT NULL,
  kind TEXT NOT NULL,
  computer_id TEXT NOT NULL DEFAULT '',
  subject TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL
)
)SQL";

// Version 2: notifications passed on to the clients' channels.
const char *const kVersion2 = R"SQL(
CREATE TABLE notifications (
  id {ID},
  created_at TEXT NOT NULL,
  message TEXT NOT NULL DEFAULT ''
)
)SQL";

// Version 3: on SQLite, a trigram index over the stock search text, so that
// "contains" searches need not scan the catalogue; triggers keep it current.
const char *const kVersion3 = R"SQL(
{SQLITE} CREATE VIRTUAL TABLE stock_search USING fts5(search_text, content='stock_items',
  content_rowid='stokno', tokenize='trigram');
{SQLITE} INSERT INTO stock_search(stock_search) VALUES ('rebuild');
{SQLITE} CREATE TRIGGER stock_search_insert AFTER INSERT ON stock_items BEGIN
  INSERT INTO stock_search(rowid, search_text) VALUES (new.stokno, new.search_text); END;
{SQLITE} CREATE TRIGGER stock_search_delete AFTER DELETE ON stock_items BEGIN
  INSERT INTO stock_search(stock_search, rowid, search_text) VALUES ('delete', old.stokno, old.search_text); END;
{SQLITE} CREATE TRIGGER stock_search_update AFTER UPDATE OF search_text ON stock_items BEGIN
  INSERT INTO stock_search(stock_search, rowid, search_text) VALUES ('delete', old.stokno, old.search_text); INSERT INTO stock_search(rowid, search_text) VALUES (new.stokno, new.search_text); END
)SQL";

// Version 4: proven logins. Session tokens live only as their hash; the
// outbox records which account (if any) a request came from.
const char *const kVersion4 = R"SQL(
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  account_sirano INTEGER NOT NULL REFERENCES accounts(sirano) ON DELETE CASCADE,
  computer_id TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  last_used BIGINT NOT NULL
);
CREATE INDEX sessions_account ON sessions(account_sirano);
ALTER TABLE outbox ADD COLUMN account_sirano INTEGER
)SQL";

// Version 5: numbers of basket lines, orders, order lines and documents are
// never handed out twice. SQLite's INTEGER PRIMARY KEY takes the highest
// number + 1, so a deleted last line's number came back; AUTOINCREMENT keeps
// the highest number ever used. {AUTOINCREMENT} rebuilds a table that way
// (SQLite only). PostgreSQL's identity sequences never go back; they are
// moved past any number inserted explicitly.
const char *const kVersion5 = R"SQL(
{AUTOINCREMENT} basket_lines;
{AUTOINCREMENT} orders;
{AUTOINCREMENT} order_lines;
{AUTOINCREMENT} account_movements;
{AUTOINCREMENT} invoice_lines;
{AUTOINCREMENT} online_payments;
{POSTGRES} SELECT setval(pg_get_serial_sequence('basket_lines', 'sirano'), COALESCE((SELECT MAX(sirano) FROM basket_lines), 0) + 1, false);
{POSTGRES} SELECT setval(pg_get_serial_sequence('orders', 'sirano'), COALESCE((SELECT MAX(sirano) FROM orders), 0) + 1, false);
{POSTGRES} SELECT setval(pg_get_serial_sequence('order_lines', 'sirano'), COALESCE((SELECT MAX(sirano) FROM order_lines), 0) + 1, false);
{POSTGRES} SELECT setval(pg_get_serial_sequence('account_movements', 'id'), COALESCE((SELECT MAX(id) FROM account_movements), 0) + 1, false);
{POSTGRES} SELECT setval(pg_get_serial_sequence('invoice_lines', 'id'), COALESCE((SELECT MAX(id) FROM invoice_lines), 0) + 1, false);
{POSTGRES} SELECT setval(pg_get_serial_sequence('online_payments', 'sirano'), COALESCE((SELECT MAX(sirano) FROM online_payments), 0) + 1, false)
)SQL";

// Version 6: the payment page opens only with a one-time ticket the client
// asks for over its logged-in connection; bookings record their ticket.
const char *const kVersion6 = R"SQL(
CREATE TABLE payment_tickets (
  ticket_hash TEXT PRIMARY KEY,
  carino INTEGER NOT NULL REFERENCES dealers(carino),
  account_sirano INTEGER REFERENCES accounts(sirano) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL,
  opened INTEGER NOT NULL DEFAULT 0,
  failed_attempts INTEGER NOT NULL DEFAULT 0,
  used_at BIGINT
);
ALTER TABLE online_payments ADD COLUMN ticket_hash TEXT
)SQL";

// Version 7: look-ups that scale with the catalogue.
// - stock_keys holds every item's own code, barcode, OEM numbers and finish
//   code folded with compactForSearch, one row per key, so that exact and
//   prefix look-ups are B-tree probes, compared byte by byte on either
//   engine ({STOCK_KEYS} fills it from the items
//   already there). Whoever writes stock_items writes its keys, as it writes
//   search_text; deleting an item deletes its keys.
// - The name order of the catalogue has an index; catalogue_state counts
//   the changes that move an item in that order (new, deleted, renamed), so
//   that a server may keep the order in memory until it changes.
// - New and campaign items have partial indexes: the tab counters count
//   them, and their lists read them, without a pass over the catalogue.
// - On PostgreSQL, a trigram index over search_text (pg_trgm, when the
//   server has it) serves "contains" searches.
const char *const kVersion7 = R"SQL(
CREATE TABLE stock_keys (
  key TEXT {BINARY} NOT NULL,
  stokno INTEGER NOT NULL,
  kind INTEGER NOT NULL
);
{STOCK_KEYS};
CREATE INDEX stock_keys_key ON stock_keys(key, stokno, kind);
CREATE INDEX stock_keys_item ON stock_keys(stokno);
CREATE INDEX stock_items_name ON stock_items(name, stokno);
CREATE INDEX stock_items_new ON stock_items(stokno) WHERE is_new = 1;
CREATE INDEX stock_items_campaign ON stock_items(name, stokno) WHERE campaign_price > 0;
CREATE TABLE catalogue_state (
  id INTEGER PRIMARY KEY,
  version BIGINT NOT NULL
);
INSERT INTO catalogue_state (id, version) VALUES (1, 0);
{SQLITE} CREATE TRIGGER stock_keys_delete AFTER DELETE ON stock_items BEGIN DELETE FROM stock_keys WHERE stokno = old.stokno; UPDATE catalogue_state SET version = version + 1 WHERE id = 1; END;
{SQLITE} CREATE TRIGGER stock_order_insert AFTER INSERT ON stock_items BEGIN UPDATE catalogue_state SET version = version + 1 WHERE id = 1; END;
{SQLITE} CREATE TRIGGER stock_order_update AFTER UPDATE OF name, stokno ON stock_items BEGIN UPDATE catalogue_state SET version = version + 1 WHERE id = 1; END;
{POSTGRES} CREATE FUNCTION stock_keys_forget() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN DELETE FROM stock_keys WHERE stokno = OLD.stokno; RETURN OLD; END $$;
{POSTGRES} CREATE TRIGGER stock_keys_delete AFTER DELETE ON stock_items FOR EACH ROW EXECUTE FUNCTION stock_keys_forget();
{POSTGRES} CREATE FUNCTION stock_order_changed() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN UPDATE catalogue_state SET version = version + 1 WHERE id = 1; RETURN NULL; END $$;
{POSTGRES} CREATE TRIGGER stock_order_insert_delete AFTER INSERT OR DELETE ON stock_items FOR EACH STATEMENT EXECUTE FUNCTION stock_order_changed();
{POSTGRES} CREATE TRIGGER stock_order_update AFTER UPDATE OF name, stokno ON stock_items FOR EACH STATEMENT EXECUTE FUNCTION stock_order_changed();
{PG_TRGM} CREATE EXTENSION IF NOT EXISTS pg_trgm;
{PG_TRGM} CREATE INDEX stock_items_search ON stock_items USING gin (search_text gin_trgm_ops)
)SQL";

// Version 8: a credit limit on the dealer card (0: none), and items taken
// off sale, kept for the orders that name them.
const char *const kVersion8 = R"SQL(
ALTER TABLE dealers ADD COLUMN credit_limit {REAL} NOT NULL DEFAULT 0;
ALTER TABLE stock_items ADD COLUMN discontinued INTEGER NOT NULL DEFAULT 0
)SQL";

// Version 9: the search list. stock_list holds every item's answer columns
// and search text in the catalogue's name order: its key `rank` grows with
// (name, stokno) as the database sorts them, with room between neighbours,
// so that matches come out in the order of the answer, a bounded search
// stops early and the rows it reads sit together on disk. SQLite indexes the
// search text with an FTS5 trigram index whose rowid is the rank;
// PostgreSQL keeps the rank and search text in a narrow table of their own
// (stock_list_text, mirrored by triggers) under a pg_trgm index.
// stock_items stays the catalogue of record: any change to an item notes its
// number in stock_list_changes (triggers), and the next search brings the
// list up to date first (refreshStockList). {STOCK_LIST} builds the list
// from the items already there. The trigram index over stock_items gives way
// to the list's.
const char *const kVersion9 = R"SQL(
CREATE TABLE stock_list (
  rank {RANK},
  stokno INTEGER NOT NULL UNIQUE,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  other_name TEXT NOT NULL,
  barcode TEXT NOT NULL,
  barcode_no INTEGER NOT NULL,
  oem_no TEXT NOT NULL,
  oem1 TEXT NOT NULL,
  oem2 TEXT NOT NULL,
  oem3 TEXT NOT NULL,
  oem4 TEXT NOT NULL,
  manufacturer_code TEXT NOT NULL,
  finish_code TEXT NOT NULL,
  brand TEXT NOT NULL,
  model TEXT NOT NULL,
  main_group TEXT NOT NULL,
  sub_group TEXT NOT NULL,
  special_code TEXT NOT NULL,
  unit TEXT NOT NULL,
  list_price {REAL} NOT NULL,
  campaign_price {REAL} NOT NULL,
  disc1 {REAL} NOT NULL,
  disc2 {REAL} NOT NULL,
  disc3 {REAL} NOT NULL,
  disc4 {REAL} NOT NULL,
  vat_rate {REAL} NOT NULL,
  status1 INTEGER NOT NULL,
  status2 INTEGER NOT NULL,
  on_hand {REAL} NOT NULL,
  on_order {REAL} NOT NULL,
  has_picture INTEGER NOT NULL,
  is_new INTEGER NOT NULL,
  search_text TEXT NOT NULL
);
CREATE INDEX stock_list_name ON stock_list(name, stokno);
CREATE TABLE stock_list_changes (
  id {ID},
  stokno INTEGER NOT NULL
);
{SQLITE} CREATE VIRTUAL TABLE stock_list_search USING fts5(search_text, content='stock_list',
  content_rowid='rank', tokenize='trigram');
{SQLITE} CREATE TRIGGER stock_list_insert AFTER INSERT ON stock_list BEGIN
  INSERT INTO stock_list_search(rowid, search_text) VALUES (new.rank, new.search_text); END;
{SQLITE} CREATE TRIGGER stock_list_delete AFTER DELETE ON stock_list BEGIN
  INSERT INTO stock_list_search(stock_list_search, rowid, search_text) VALUES ('delete', old.rank, old.search_text); END;
{SQLITE} CREATE TRIGGER stock_list_update AFTER UPDATE OF rank, search_text ON stock_list BEGIN
  INSERT INTO stock_list_search(stock_list_search, rowid, search_text) VALUES ('delete', old.rank, old.search_text); INSERT INTO stock_list_search(rowid, search_text) VALUES (new.rank, new.search_text); END;
{SQLITE} CREATE TRIGGER stock_list_item_insert AFTER INSERT ON stock_items BEGIN
  INSERT INTO stock_list_changes (stokno) VALUES (new.stokno); END;
{SQLITE} CREATE TRIGGER stock_list_item_delete AFTER DELETE ON stock_items BEGIN
  INSERT INTO stock_list_changes (stokno) VALUES (old.stokno); END;
{SQLITE} CREATE TRIGGER stock_list_item_update AFTER UPDATE ON stock_items BEGIN
  INSERT INTO stock_list_changes (stokno) VALUES (old.stokno); INSERT INTO stock_list_changes (stokno) SELECT new.stokno WHERE new.stokno <> old.stokno; END;
{SQLITE} DROP TRIGGER IF EXISTS stock_search_insert;
{SQLITE} DROP TRIGGER IF EXISTS stock_search_delete;
{SQLITE} DROP TRIGGER IF EXISTS stock_search_update;
{SQLITE} DROP TABLE IF EXISTS stock_search;
{POSTGRES} CREATE TABLE stock_list_text (
  rank BIGINT PRIMARY KEY,
  search_text TEXT NOT NULL
);
{POSTGRES} CREATE FUNCTION stock_list_mirror() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF TG_OP <> 'INSERT' THEN DELETE FROM stock_list_text WHERE rank = OLD.rank; END IF; IF TG_OP <> 'DELETE' THEN INSERT INTO stock_list_text (rank, search_text) VALUES (NEW.rank, NEW.search_text); END IF; RETURN NULL; END $$;
{POSTGRES} CREATE TRIGGER stock_list_mirror AFTER INSERT OR DELETE OR UPDATE OF rank, search_text ON stock_list FOR EACH ROW EXECUTE FUNCTION stock_list_mirror();
{POSTGRES} CREATE FUNCTION stock_list_note() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF TG_OP <> 'INSERT' THEN INSERT INTO stock_list_changes (stokno) VALUES (OLD.stokno); END IF; IF TG_OP = 'INSERT' OR (TG_OP = 'UPDATE' AND NEW.stokno <> OLD.stokno) THEN INSERT INTO stock_list_changes (stokno) VALUES (NEW.stokno); END IF; RETURN NULL; END $$;
{POSTGRES} CREATE TRIGGER stock_list_note AFTER INSERT OR DELETE OR UPDATE ON stock_items FOR EACH ROW EXECUTE FUNCTION stock_list_note();
{POSTGRES} DROP INDEX IF EXISTS stock_items_search;
{PG_TRGM} CREATE INDEX stock_list_text_search ON stock_list_text USING gin (search_text gin_trgm_ops);
{STOCK_LIST}
)SQL";

// Version 10: the number words of the search list. A search word of six
// characters and more with a digit is found in the search texts through
// stock_number_suffixes, instead of the trigram index, whose digit trigrams
// are in every item: for every word of an item's search text with a digit
// and six characters or more, each of its ends of six characters and
// more, so that the items holding a number anywhere in a word are a B-tree
// range (see numberSuffixesSql). Built with the list ({NUMBER_SUFFIXES}
// fills it from the list there is).
const char *const kVersion10 = R"SQL(
CREATE TABLE stock_number_suffixes (
  suffix TEXT {BINARY} NOT NULL,
  stokno INTEGER NOT NULL
);
{NUMBER_SUFFIXES};
CREATE INDEX stock_number_suffixes_key ON stock_number_suffixes(suffix, stokno)
)SQL";

// Version 11: the answer cells of the search list kept encoded (see
// stockcells.h): stock_list.cells, computed by stock_cells(), which SQLite
// connections are given by the server and PostgreSQL's schema holds.
// PostgreSQL's are plain SQL expressions that the planner puts in place of
// their calls (not STRICT, which would stop that: every call would then go
// through the SQL function executor, 1.4 ms a row instead of 11 us).
// On PostgreSQL a row put into the list without its cells gets them
// (stock_list_cells): a server of the version before, still running beside
// one that has upgraded the database, writes the list without them.
// {STOCK_CELLS} encodes the rows already there.
const char *const kVersion11 = R"SQL(
ALTER TABLE stock_list ADD COLUMN cells {BLOB};
{POSTGRES} CREATE FUNCTION cbor_head(major integer, n bigint) RETURNS bytea LANGUAGE sql IMMUTABLE AS $$ SELECT CASE WHEN n < 24 THEN set_byte(decode('00', 'hex'), 0, major * 32 + n::integer) WHEN n < 256 THEN set_byte(set_byte(decode('0000', 'hex'), 0, major * 32 + 24), 1, n::integer) WHEN n < 65536 THEN set_byte(decode('00', 'hex'), 0, major * 32 + 25) || substring(int8send(n) FROM 7 FOR 2) WHEN n < 4294967296 THEN set_byte(decode('00', 'hex'), 0, major * 32 + 26) || substring(int8send(n) FROM 5 FOR 4) ELSE set_byte(decode('00', 'hex'), 0, major * 32 + 27) || int8send(n) END $$;
{POSTGRES} CREATE FUNCTION cbor_int(i bigint) RETURNS bytea LANGUAGE sql IMMUTABLE AS $$ SELECT CASE WHEN i >= 0 THEN cbor_head(0, i) ELSE cbor_head(1, -1 - i) END $$;
{POSTGRES} CREATE FUNCTION cbor_real(x double precision) RETURNS bytea LANGUAGE sql IMMUTABLE AS $$ SELECT decode('fb', 'hex') || float8send(x) $$;
{POSTGRES} CREATE FUNCTION cbor_text(t text) RETURNS bytea LANGUAGE sql STABLE AS $$ SELECT cbor_head(3, octet_length(convert_to(t, 'UTF8'))) || convert_to(t, 'UTF8') $$;
{POSTGRES} CREATE FUNCTION stock_cells(stokno bigint, barcode text, name text, brand text, model text, finish_code text, vat_rate double precision, is_new bigint, status1 bigint, status2 bigint, has_picture bigint, oem1 text, oem2 text, oem3 text, oem4 text, oem_no text, manufacturer_code text, other_name text, unit text, main_group text, special_code text, on_hand double precision, on_order double precision, barcode_no bigint, sub_group text, code text) RETURNS bytea LANGUAGE sql STABLE AS $$ SELECT cbor_int(stokno) || cbor_text(barcode) || cbor_text(name) || cbor_text(brand) || cbor_text(model) || cbor_text(finish_code) || cbor_real(vat_rate) || cbor_int(is_new) || cbor_int(status1) || cbor_text(CASE WHEN status2 = 1 THEN 'VAR' ELSE 'YOK' END) || cbor_int(has_picture) || cbor_text(oem1) || cbor_text(oem2) || cbor_text(oem3) || cbor_text(oem4) || cbor_text(oem_no) || cbor_text(manufacturer_code) || cbor_text(other_name) || cbor_text(unit) || cbor_text(main_group) || cbor_text(special_code) || cbor_real(on_hand) || cbor_real(on_order) || cbor_int(barcode_no) || cbor_text(sub_group) || cbor_text(code) $$;
{POSTGRES} CREATE FUNCTION stock_list_cells() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.cells IS NULL THEN NEW.cells := stock_cells(NEW.stokno, NEW.barcode, NEW.name, NEW.brand, NEW.model, NEW.finish_code, NEW.vat_rate, NEW.is_new, NEW.status1, NEW.status2, NEW.has_picture, NEW.oem1, NEW.oem2, NEW.oem3, NEW.oem4, NEW.oem_no, NEW.manufacturer_code, NEW.other_name, NEW.unit, NEW.main_group, NEW.special_code, NEW.on_hand, NEW.on_order, NEW.barcode_no, NEW.sub_group, NEW.code); END IF; RETURN NEW; END $$;
{POSTGRES} CREATE TRIGGER stock_list_cells BEFORE INSERT ON stock_list FOR EACH ROW EXECUTE FUNCTION stock_list_cells();
{STOCK_CELLS}
)SQL";

// Version 12: the new and the campaign items of the list, each in its
// answer's order (newest first; the name order), so that those lists read
// their ranks from an index rather than the whole list.
const char *const kVersion12 = R"SQL(
CREATE INDEX stock_list_new ON stock_list(stokno, rank) WHERE is_new = 1;
CREATE INDEX stock_list_campaign ON stock_list(rank) WHERE campaign_price > 0
)SQL";

// Version 13: SQLite keeps the list's search texts apart as well
// (stock_list_text, as PostgreSQL does since version 9), mirrored by
// triggers. A search word too short for the trigram index is checked there:
// some 25 texts to a page rather than 4 whole rows of the list.
const char *const kVersion13 = R"SQL(
{SQLITE} CREATE TABLE stock_list_text (
  rank INTEGER PRIMARY KEY,
  search_text TEXT NOT NULL
);
{SQLITE} INSERT INTO stock_list_text (rank, search_text) SELECT rank, search_text FROM stock_list ORDER BY rank;
{SQLITE} CREATE TRIGGER stock_list_text_insert AFTER INSERT ON stock_list BEGIN
  INSERT INTO stock_list_text (rank, search_text) VALUES (new.rank, new.search_text); END;
{SQLITE} CREATE TRIGGER stock_list_text_delete AFTER DELETE ON stock_list BEGIN
  DELETE FROM stock_list_text WHERE rank = old.rank; END;
{SQLITE} CREATE TRIGGER stock_list_text_update AFTER UPDATE OF rank, search_text ON stock_list BEGIN
  DELETE FROM stock_list_text WHERE rank = old.rank; INSERT INTO stock_list_text (rank, search_text) VALUES (new.rank, new.search_text); END
)SQL";

// Version 14: PostgreSQL's trigram index over the list's texts holds each
// text's block of the name order as well (rank >> 42: 1,024 items of the
// list as it is built; btree_gin, when the server has it), so that a search
// bounded to the start of the order takes its candidates from the index for
// those blocks alone and visits only their pages; before, every page holding
// a match anywhere in the list was visited, and the bound applied after.
// Searches without a bound use the index as they used the one it replaces.
// {PG_BTREE_GIN}: when the server has pg_trgm and btree_gin, and the
// extension is there or the role may create it; otherwise the step leaves
// the index as it is (the searches give the same answers either way).
const char *const kVersion14 = R"SQL(
{PG_BTREE_GIN} SET LOCAL maintenance_work_mem = '256MB';
{PG_BTREE_GIN} CREATE INDEX stock_list_text_block ON stock_list_text USING gin ((rank >> 42), search_text gin_trgm_ops);
{PG_BTREE_GIN} DROP INDEX IF EXISTS stock_list_text_search
)SQL";

// Version 15: the exchange with the wholesaler's ERP. An order is exported
// once (exported_at is set only after its file is in place); every import
// and export run is recorded; salespeople have the ERP's code, and account
// movements are found by their document; an invoice's lines by their number
// on it; imported stock pictures are kept (re-encoded) with their source's
// hash; ERP connectors' keys are kept as hashes.
const char *const kVersion15 = R"SQL(
{SQLITE} ALTER TABLE orders ADD COLUMN exported_at TEXT;
{POSTGRES} ALTER TABLE orders ADD COLUMN IF NOT EXISTS exported_at TEXT;
{SQLITE} ALTER TABLE salespeople ADD COLUMN code TEXT NOT NULL DEFAULT '';
{POSTGRES} ALTER TABLE salespeople ADD COLUMN IF NOT EXISTS code TEXT NOT NULL DEFAULT '';
CREATE UNIQUE INDEX IF NOT EXISTS salespeople_code ON salespeople(code) WHERE code <> '';
CREATE INDEX IF NOT EXISTS account_movements_document ON account_movements(carino, doc_no, kind);
{STOCK_KEYS};
CREATE INDEX IF NOT EXISTS orders_unexported ON orders(sirano) WHERE exported_at IS NULL;
{SQLITE} ALTER TABLE invoice_lines ADD COLUMN line_no INTEGER;
{POSTGRES} ALTER TABLE invoice_lines ADD COLUMN IF NOT EXISTS line_no INTEGER;
CREATE UNIQUE INDEX IF NOT EXISTS invoice_lines_line ON invoice_lines(movement_id, line_no) WHERE line_no IS NOT NULL;
CREATE TABLE IF NOT EXISTS stock_pictures (
  stokno INTEGER PRIMARY KEY REFERENCES stock_items(stokno) ON DELETE CASCADE,
  source_sha256 TEXT NOT NULL,
  jpeg {BLOB} NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS integration_keys (
  id {ID},
  name TEXT NOT NULL,
  key_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  last_used_at TEXT,
  revoked_at TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS integration_keys_valid_name ON integration_keys(name) WHERE revoked_at IS NULL;
CREATE TABLE IF NOT EXISTS exchange_runs (
  id {ID},
  started_at TEXT NOT NULL,
  finished_at TEXT NOT NULL,
  actor TEXT NOT NULL,
  direction TEXT NOT NULL,
  kind TEXT NOT NULL,
  file_name TEXT NOT NULL DEFAULT '',
  sha256 TEXT NOT NULL DEFAULT '',
  dry_run INTEGER NOT NULL DEFAULT 0,
  added INTEGER NOT NULL DEFAULT 0,
  changed INTEGER NOT NULL DEFAULT 0,
  unchanged INTEGER NOT NULL DEFAULT 0,
  withdrawn INTEGER NOT NULL DEFAULT 0
)
)SQL";

// Version 16: the audit trail. Admin commands, account changes and refused
// logins leave a row each; the program only ever adds rows. A session keeps
// the address it was opened from, for "account sessions".
const char *const kVersion16 = R"SQL(
CREATE TABLE IF NOT EXISTS audit (
  id {ID},
  at TEXT NOT NULL,
  actor TEXT NOT NULL,
  address TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL,
  subject TEXT NOT NULL DEFAULT '',
  before TEXT NOT NULL DEFAULT '',
  after TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS audit_at ON audit(at);
{SQLITE} ALTER TABLE sessions ADD COLUMN address TEXT NOT NULL DEFAULT '';
{POSTGRES} ALTER TABLE sessions ADD COLUMN IF NOT EXISTS address TEXT NOT NULL DEFAULT ''
)SQL";

// Version 17: operation keys of writing calls, each with the answer of its
// first run (see operationkeys.h).
const char *const kVersion17 = R"SQL(
CREATE TABLE IF NOT EXISTS operation_keys (
  op_key TEXT PRIMARY KEY,
  owner TEXT NOT NULL,
  method TEXT NOT NULL,
  answer {BLOB},
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS operation_keys_created ON operation_keys(created_at)
)SQL";

} // namespace

const QStringList &schemaMigrations()
{
  static const QStringList steps{
      QString::fromUtf8(kVersion1),  QString::fromUtf8(kVersion2),  QString::fromUtf8(kVersion3),
      QString::fromUtf8(kVersion4),  QString::fromUtf8(kVersion5),  QString::fromUtf8(kVersion6),
      QString::fromUtf8(kVersion7),  QString::fromUtf8(kVersion8),  QString::fromUtf8(kVersion9),
      QString::fromUtf8(kVersion10), QString::fromUtf8(kVersion11), QString::fromUtf8(kVersion12),
      QString::fromUtf8(kVersion13), QString::fromUtf8(kVersion14), QString::fromUtf8(kVersion15),
      QString::fromUtf8(kVersion16), QString::fromUtf8(kVersion17)};
  return steps;
}

} // namespace backend
