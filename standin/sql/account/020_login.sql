-- Account database of the stand-in: who may log in, and the settings phones receive at login.

-- Users of the inventory system: one row per staff member who may log in. "Limit" holds the
-- user's rights as a string of flags.
CREATE TABLE LoginUser (
    PersonID  varchar(100) NOT NULL UNIQUE,
    Password  varchar(100) DEFAULT '',
    "limit"   varchar(200) DEFAULT '',
    IsAdmin   integer DEFAULT 0,
    Memo      varchar(200) DEFAULT ''
);

-- Switches of the desktop system, one row per option, numbered by "order"; stats 1 = on.
CREATE TABLE UserOption (
    "order"   integer NOT NULL DEFAULT 0,
    stats     integer DEFAULT 0,
    Memo      varchar(200) DEFAULT ''
);

-- System-wide settings, one row per setting, named by subname.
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

-- 2, 8, 47 and 192 steer prices and discounts in ware selection; 192 holds 2, which is not "on".
INSERT INTO UserOption ("order", stats) VALUES
    (1, 1), (2, 1), (8, 0), (12, 0), (47, 1), (100, 1), (192, 2);

INSERT INTO SystemOption (subname, subvalue) VALUES
    ('CompanyName', '演示商贸有限公司'),
    ('QtyDecimal', '2'),
    ('PriceDecimal', '4'),
    ('NegativeStock', '0'),
    ('SaleDefaultTaxRate', '13'),
    ('BuyDefaultTaxRate', '13'),
    ('BillNumberNewBill', '0'),
    ('BillNumberEffect', '0');
