-- Views over the line's PostgreSQL log of iicadj, for a dashboard tool of
-- the line's own (Grafana, Metabase, a spreadsheet over ODBC ...). They hold
-- the figures `iicadj log stats` and `iicadj report --line` give, over every
-- run on a real bus (the simulated monitor's runs, bus 'simulator' or
-- 'i2c-simulator', left out as there); filter them by day and station in
-- the tool. Read only: load them as the log's owner with
--   psql "postgresql://line@db/iicadj" -f report_views.sql
-- and then run `iicadj log init-server` again, which lets the role
-- iicadj_reader read them. Loading the file again replaces them.

-- Units with a run that day (UTC days, "2026-12-26").
CREATE OR REPLACE VIEW line_units_per_day AS
SELECT SUBSTR(started_at, 1, 10) AS day, COUNT(DISTINCT serial) AS units
FROM runs
WHERE serial > '' AND bus NOT IN ('simulator', 'i2c-simulator')
GROUP BY SUBSTR(started_at, 1, 10);

-- A unit's first run is its earliest that passed or failed on a real bus (a
-- bench fault or a run cut short says nothing of the unit); the unit counts
-- for the station and day of that run, and passed first time if it passed.
CREATE OR REPLACE VIEW line_first_pass_yield AS
SELECT SUBSTR(started_at, 1, 10) AS day, station, COUNT(*) AS units,
       SUM(passed) AS first_pass,
       ROUND(100.0 * SUM(passed) / COUNT(*), 1) AS first_pass_percent
FROM first_runs
GROUP BY SUBSTR(started_at, 1, 10), station;

-- The runs that ended on a step, by day and station: failed units and bench
-- faults apart.
CREATE OR REPLACE VIEW line_failing_steps AS
SELECT SUBSTR(started_at, 1, 10) AS day, station, failed_step AS step,
       SUM(CASE WHEN outcome = 'fail' THEN 1 ELSE 0 END) AS failures,
       SUM(CASE WHEN outcome = 'bench-fault' THEN 1 ELSE 0 END) AS bench_faults
FROM runs
WHERE failed_step <> '' AND outcome IN ('fail', 'bench-fault')
  AND bus NOT IN ('simulator', 'i2c-simulator')
GROUP BY SUBSTR(started_at, 1, 10), station, failed_step;

-- How many runs left each control at each value, per model and day: the
-- histograms of the line's page.
CREATE OR REPLACE VIEW line_control_finals AS
SELECT SUBSTR(r.started_at, 1, 10) AS day, r.model, c.mode, c.control, c.value,
       COUNT(DISTINCT c.run) AS runs
FROM controls c JOIN runs r ON r.key = c.run
WHERE r.bus NOT IN ('simulator', 'i2c-simulator')
GROUP BY SUBSTR(r.started_at, 1, 10), r.model, c.mode, c.control, c.value;
