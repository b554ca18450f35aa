-- Account database of the stand-in: who may log in, and the settings phones receive at login.

-- Users of the inventory system: one row per staff member who may log in. "Limit" holds the
-- user's rights as a string of flags.
CREATE TABLE LoginUser (
    PersonID  varchar(100) PRIMARY KEY,
    Password  varchar(100) DEFAULT '',
    "limit"   varchar(200) DEFAULT '',
    IsAdmin   integer DEFAULT 0,
    Memo      varchar(200) DEFAULT ''
);

-- Per-user switches, one row per option, named by "order".
CREATE TABLE UserOption (
    "order"   varchar(100) NOT NULL DEFAULT '',
    stats     integer DEFAULT 0,
    Memo      varchar(200) DEFAULT ''
);

-- System-wide settings, one row per setting.
CREATE TABLE SystemOption (
    subname   varchar(100) NOT NULL DEFAULT '',
    subvalue  varchar(400) DEFAULT '',
    Memo      varchar(200) DEFAULT ''
);

-- The demo staff: 0000100001.. sit in the sales department, 0000200001.. in the stock department.
INSERT INTO LoginUser (PersonID, Password, "limit", IsAdmin) VALUES
    ('0000100001', '123456', '1111111111', 1),
    ('0000100002', '8888', '1101100000', 0),
    ('0000200001', '', '1000000000', 0);

INSERT INTO UserOption ("order", stats) VALUES
    ('SaleShowCost', 0),
    ('SaleChangePrice', 1),
    ('BuyShowPrice', 1),
    ('QueryAllStock', 1);

INSERT INTO SystemOption (subname, subvalue) VALUES
    ('CompanyName', '演示商贸有限公司'),
    ('QtyDecimal', '2'),
    ('PriceDecimal', '4'),
    ('NegativeStock', '0');
