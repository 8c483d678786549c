-- Current schema of mk.mdb (softver 2.6.2).
CREATE TABLE base (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  softver TEXT DEFAULT ''
);
INSERT INTO base (softver) VALUES ('2.6.2');
